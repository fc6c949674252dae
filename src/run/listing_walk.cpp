#include "run/listing_walk.h"

#include <string>
#include <vector>

#include "log/log.h"
#include "run/base_url.h"
#include "task/scope.h"

namespace qv::run {
namespace {

task::Task<void> Into(task::Task<std::unique_ptr<page::Page>> fetch, std::unique_ptr<page::Page>& page) {
  page = co_await std::move(fetch);
}

// Links found since the last hand-over go to `found`, in the order found.
void HandOver(std::vector<const std::string*>& fresh, const FoundLink& found) {
  if (found) {
    for (const std::string* link : fresh) found(*link);
  }
  fresh.clear();
}

}  // namespace

page::LinkMap& ListingWalk(page::Page& mainPage, int64_t total, pager::Transport& transport, HeldBudget& held,
                           const FoundLink& found) {
  page::LinkMap& items = mainPage.GetItems();
  std::vector<const std::string*> fresh;  // the links' own texts, in the map
  for (const auto& [link, value] : items) {
    held.Charge(LinkBytes(link, static_cast<int64_t>(fresh.size()) < total));
    fresh.push_back(&value);
  }
  int64_t page = 1;
  int barren = 0;
  while (static_cast<int64_t>(items.size()) < total && barren < kMaxBarrenListingPages) {
    const std::string address = std::string(BaseUrl) + "/" + std::to_string(page);
    const size_t before = items.size();
    {
      // The listing request goes out first, in the chain's lane: every later page
      // waits for it. The posts of the links found before it start while it is in
      // flight.
      std::unique_ptr<page::Page> nextPage;
      task::Scope fetch;
      fetch.Spawn(
          Into(page::PageCreator(transport, page::EscapedLink::FromAddress(address), pager::Lane::kChain), nextPage));
      HandOver(fresh, found);
      fetch.Join();
      for (const auto& [link, value] : nextPage->GetItems()) {
        // Charged as it is added: one listing page may hold a great many links.
        if (const auto [added, isNew] = items.try_emplace(link, value); isNew) {
          held.Charge(LinkBytes(link, static_cast<int64_t>(items.size()) <= total));
          fresh.push_back(&added->second);
        }
      }
    }  // the listing page's record goes as soon as its links are merged
    barren = items.size() > before ? 0 : barren + 1;
    ++page;
  }
  HandOver(fresh, found);
  log::Info({"Found ", static_cast<int64_t>(items.size()), " items"});
  return items;
}

}  // namespace qv::run

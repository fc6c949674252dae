#include "run/listing_walk.h"

#include <string>

#include "log/log.h"
#include "run/base_url.h"
#include "task/sync_wait.h"

namespace qv::run {

page::LinkMap& ListingWalk(page::Page& mainPage, int64_t total, pager::Transport& transport, HeldBudget& held,
                           const FoundLink& found) {
  page::LinkMap& items = mainPage.GetItems();
  int64_t counted = 0;
  for (const auto& [link, value] : items) {
    held.Charge(LinkBytes(link, ++counted <= total));
    if (found) found(value);
  }
  int64_t page = 1;
  int barren = 0;
  while (static_cast<int64_t>(items.size()) < total && barren < kMaxBarrenListingPages) {
    std::string address = std::string(BaseUrl) + "/" + std::to_string(page);
    const size_t before = items.size();
    {
      std::unique_ptr<page::Page> nextPage =
          task::SyncWait(page::PageCreator(transport, page::EscapedLink::FromAddress(address)));
      for (const auto& [link, value] : nextPage->GetItems()) {
        // Charged as it is added: one listing page may hold a great many links.
        if (const auto [added, isNew] = items.try_emplace(link, value); isNew) {
          held.Charge(LinkBytes(link, static_cast<int64_t>(items.size()) <= total));
          if (found) found(added->second);
        }
      }
    }  // the listing page's record goes as soon as its links are merged
    barren = items.size() > before ? 0 : barren + 1;
    ++page;
  }
  log::Info({"Found ", static_cast<int64_t>(items.size()), " items"});
  return items;
}

}  // namespace qv::run

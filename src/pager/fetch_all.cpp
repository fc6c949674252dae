/*
 * Runs a batch of fetches for a blocking caller: each address gets its own coroutine and result
 * slot, and the slots are read after the join.
 */
#include "pager/fetch_all.h"

#include <optional>
#include <utility>

#include "task/scope.h"

namespace qv::pager {
namespace {

task::Task<void> FetchInto(Transport& transport, std::string url, std::optional<Result<PageText>>& page) {
  Result<FetchedPage> fetched = co_await Fetch(transport, std::move(url));
  if (fetched) page.emplace(std::move(fetched->Text));
  else page.emplace(fetched.error());
}

}  // namespace

std::vector<Result<PageText>> FetchAll(Transport& transport, const std::vector<std::string>& urls) {
  std::vector<std::optional<Result<PageText>>> slots(urls.size());
  task::Scope fetches;
  // Each running fetch holds a reference to its slot, so `slots` must not be resized before Join.
  for (size_t i = 0; i < urls.size(); ++i) fetches.Spawn(FetchInto(transport, urls[i], slots[i]));
  fetches.Join();
  std::vector<Result<PageText>> pages;
  pages.reserve(slots.size());
  // Either branch of FetchInto fills its slot, so after Join there is a value to take.
  for (auto& slot : slots) pages.push_back(std::move(*slot));
  return pages;
}

Result<PageText> FetchNow(Transport& transport, const std::string& url) {
  return std::move(FetchAll(transport, {url}).front());
}

}  // namespace qv::pager

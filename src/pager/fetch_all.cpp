#include "pager/fetch_all.h"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace qv::pager {
namespace {

struct Outcomes {
  std::mutex mu;
  std::condition_variable ended;
  size_t left = 0;
};

struct Slot final : FetchTarget {
  Outcomes* outcomes = nullptr;
  std::optional<Result<PageText>> page;

  void Fetched(Result<FetchedPage> result) override {
    std::lock_guard lock(outcomes->mu);
    if (result) page.emplace(std::move(result->Text));
    else page.emplace(result.error());
    // Under the lock: the waiter may go as soon as it can take it.
    if (--outcomes->left == 0) outcomes->ended.notify_one();
  }
};

}  // namespace

std::vector<Result<PageText>> FetchAll(Transport& transport, const std::vector<std::string>& urls) {
  Outcomes outcomes;
  outcomes.left = urls.size();
  std::vector<Slot> slots(urls.size());
  for (auto& slot : slots) slot.outcomes = &outcomes;
  for (size_t i = 0; i < urls.size(); ++i) transport.Fetch(urls[i], slots[i]);
  {
    std::unique_lock lock(outcomes.mu);
    outcomes.ended.wait(lock, [&] { return outcomes.left == 0; });
  }
  std::vector<Result<PageText>> pages;
  pages.reserve(slots.size());
  for (auto& slot : slots) pages.push_back(std::move(*slot.page));
  return pages;
}

Result<PageText> FetchNow(Transport& transport, const std::string& url) {
  return std::move(FetchAll(transport, {url}).front());
}

}  // namespace qv::pager

#pragma once
// A Transport with no network: answers from a table of pages, at once or when the test
// lets them go, on the test's own thread. Deterministic: nothing runs unless a test
// thread runs it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pager/transport.h"

namespace qvtest {

class FakeTransport final : public qv::pager::Transport {
 public:
  // Addresses not in the table fail with "Get <address>: no such page".
  void Page(std::string address, std::string text, std::string statusLine = "HTTP/1.1 200 OK") {
    pages_[std::move(address)] = {std::move(text), std::move(statusLine)};
  }

  // While held, fetches wait until Release; otherwise each ends inside Fetch.
  void Hold(bool held) {
    std::lock_guard lock(mu_);
    held_ = held;
  }
  // Holds only the fetches whose address starts with `prefix`.
  void HoldWhere(std::string prefix) {
    std::lock_guard lock(mu_);
    held_ = true;
    hold_prefix_ = std::move(prefix);
  }

  void Fetch(std::string url, qv::pager::FetchTarget& target) override {
    std::unique_lock lock(mu_);
    asked_.push_back(url);
    if (held_ && url.starts_with(hold_prefix_)) {
      waiting_.push_back({std::move(url), &target});
      changed_.notify_all();
      return;
    }
    lock.unlock();
    target.Fetched(Answer(url));
  }

  // Waits (up to `limit`) until `count` fetches are held; false when they never were.
  bool WaitForHeld(size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return waiting_.size() >= count; });
  }

  // Stops holding and ends every held fetch, in the order they came, on this thread.
  void ReleaseAll() {
    std::deque<std::pair<std::string, qv::pager::FetchTarget*>> held;
    {
      std::lock_guard lock(mu_);
      held_ = false;
      held.swap(waiting_);
    }
    for (auto& [url, target] : held) target->Fetched(Answer(url));
  }

  // Every address asked for, in order.
  std::vector<std::string> Asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  qv::Result<qv::pager::FetchedPage> Answer(const std::string& url) const {
    auto found = pages_.find(url);
    if (found == pages_.end()) return qv::Error{"Get " + url + ": no such page"};
    return qv::pager::FetchedPage{std::make_shared<const std::string>(found->second.first), found->second.second};
  }

  std::map<std::string, std::pair<std::string, std::string>> pages_;  // text, status line; set before any fetch
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  std::string hold_prefix_;
  std::deque<std::pair<std::string, qv::pager::FetchTarget*>> waiting_;
  std::vector<std::string> asked_;
};

}  // namespace qvtest

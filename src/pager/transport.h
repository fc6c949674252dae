#pragma once
// What the run and the page code fetch through: the client in a run, a fake in tests.
#include <atomic>
#include <coroutine>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "pager/fetched_page.h"

namespace qv::pager {

// Where a fetch's result goes: Fetched is called once, on any thread.
class FetchTarget {
 public:
  virtual void Fetched(Result<FetchedPage> page) = 0;

 protected:
  ~FetchTarget() = default;
};

// Which way a fetch takes through a client. A chain's fetch is one that every later
// fetch of its chain waits for (the listing walk's next page): it goes before the
// fetches that wait for room, and where no post's answers are handed over before it.
enum class Lane { kAny, kChain };

class Transport {
 public:
  virtual ~Transport() = default;
  // Fetches `url` as GetPage does and hands the result to `target`, which must live
  // until then. May hand it over before returning.
  virtual void Fetch(std::string url, FetchTarget& target) = 0;
  // The same, in `lane`; a transport without lanes fetches every one alike.
  virtual void FetchInLane(std::string url, FetchTarget& target, Lane lane) {
    (void)lane;
    Fetch(std::move(url), target);
  }
};

// co_await Fetch(transport, url): the page of `url`, or the fetch's error. The
// awaiting task goes on on the thread that ended the fetch (for the client, a network
// thread: move CPU work elsewhere).
class FetchAwaiter final : public FetchTarget {
 public:
  FetchAwaiter(Transport& transport, std::string url, Lane lane)
      : transport_(transport), url_(std::move(url)), lane_(lane) {}
  FetchAwaiter(const FetchAwaiter&) = delete;
  FetchAwaiter& operator=(const FetchAwaiter&) = delete;

  bool await_ready() const noexcept { return false; }
  // Whichever of the start and the end comes second goes on: a fetch ended before
  // the start returns does not suspend the task at all.
  bool await_suspend(std::coroutine_handle<> task) {
    task_ = task;
    transport_.FetchInLane(std::move(url_), *this, lane_);
    return !ready_.exchange(true, std::memory_order_acq_rel);
  }
  Result<FetchedPage> await_resume() { return std::move(*result_); }

  void Fetched(Result<FetchedPage> page) override {
    result_.emplace(std::move(page));
    if (ready_.exchange(true, std::memory_order_acq_rel)) task_.resume();
  }

 private:
  Transport& transport_;
  std::string url_;
  const Lane lane_;
  std::coroutine_handle<> task_;
  std::optional<Result<FetchedPage>> result_;
  std::atomic<bool> ready_{false};
};

inline FetchAwaiter Fetch(Transport& transport, std::string url, Lane lane = Lane::kAny) {
  return FetchAwaiter(transport, std::move(url), lane);
}

}  // namespace qv::pager

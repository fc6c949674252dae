#include "pager/limits/host_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pager/limits/host_limit.h"
#include "support/deadline.h"
#include "task/task.h"

namespace qv::pager {
namespace {

class Ignored final : public HostLimit::Waiter {
 public:
  void Admitted() override {}
};

// What the requests of a test went through, kept at the moment each happened: an
// admission as the coroutine resumes past its wait, an end before its Done() is
// called. In flight by this count is then never more than by the limit's own.
class Ledger {
 public:
  // Request `id` has been admitted, on this thread.
  void Admitted(int id) {
    std::lock_guard lock(mu_);
    by_.push_back({id, std::this_thread::get_id()});
    most_ = std::max(most_, static_cast<long>(by_.size()) - ended_);
  }
  // An admitted request ends now: its Done() follows.
  void Ending() {
    std::lock_guard lock(mu_);
    ++ended_;
  }
  struct Admission {
    int id;
    std::thread::id thread;
  };
  std::vector<Admission> Admissions() const {
    std::lock_guard lock(mu_);
    return by_;
  }
  long Most() const {
    std::lock_guard lock(mu_);
    return most_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Admission> by_;
  long ended_ = 0;  // may run ahead of the admissions that the ends make room for
  long most_ = 0;
};

// Waits for its host's admission; when it has to wait, the call returns to its caller
// at once and the Done() that makes room resumes it.
qv::task::Detached Request(HostLimit& limit, int id, Ledger& ledger) {
  co_await AdmissionTo(limit, "h:80");
  ledger.Admitted(id);
}

// Ends an admitted request, as its transfer's end would.
void End(HostLimit& limit, Ledger& ledger) {
  ledger.Ending();
  (void)limit.Done("h:80", HostLimit::Outcome::kOther);
}

// Runs `work` on `count` threads set off together, and joins them.
template <class Work>
void OnThreads(int count, Work work) {
  std::latch go(count);
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      go.arrive_and_wait();
      work(t);
    });
  }
  for (auto& t : threads) t.join();
}

// Requests from many threads at once to a host limited to 2: exactly 2 go at once, on
// their own threads; each later one is resumed by the end that makes room for it, on
// that end's thread and before its Done() returns, one for each end; all go in the end,
// each once.
TEST(HostAdmissionTest, ThreadsWaitingForALimitedHostStayWithinItAndAllGo) {
  qvtest::Watchdog watchdog("the requests' threads");
  HostLimit limit;
  Ignored ignored;
  // Five in flight, one answered, then an overload: half of the four left, 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_FALSE(limit.Done("h:80", HostLimit::Outcome::kAnswered));
  ASSERT_TRUE(limit.Done("h:80", HostLimit::Outcome::kOverloaded));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(limit.Done("h:80", HostLimit::Outcome::kOther));
  ASSERT_EQ(limit.Limit("h:80"), 2u);

  constexpr int kRequests = 8, kEnders = 4, kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Ledger ledger;
    // Each thread leaves once its request has been admitted or is waiting.
    std::vector<std::thread::id> starters(kRequests);
    OnThreads(kRequests, [&](int id) {
      starters[id] = std::this_thread::get_id();
      Request(limit, id, ledger);
    });
    auto admitted = ledger.Admissions();
    ASSERT_EQ(admitted.size(), 2u);
    for (const auto& a : admitted) EXPECT_EQ(a.thread, starters[a.id]) << "request " << a.id;

    // One end lets exactly one more go, resumed inside this thread's Done().
    End(limit, ledger);
    admitted = ledger.Admissions();
    ASSERT_EQ(admitted.size(), 3u);
    EXPECT_EQ(admitted[2].thread, std::this_thread::get_id());

    // The five still waiting: each of the next five ends, made from several threads at
    // once, lets one go on its own thread; the last two ends find none waiting.
    std::vector<std::thread::id> enders(kEnders);
    std::atomic<int> ends{0};
    OnThreads(kEnders, [&](int t) {
      enders[t] = std::this_thread::get_id();
      while (ends.fetch_add(1) < kRequests - 1) End(limit, ledger);
    });
    admitted = ledger.Admissions();
    ASSERT_EQ(admitted.size(), size_t{kRequests});
    std::set<int> ids;
    for (const auto& a : admitted) ids.insert(a.id);
    EXPECT_EQ(ids.size(), size_t{kRequests}) << "a request was admitted twice";
    for (size_t i = 3; i < admitted.size(); ++i) {
      EXPECT_NE(std::find(enders.begin(), enders.end(), admitted[i].thread), enders.end())
          << "request " << admitted[i].id << " was not resumed by an end";
    }
    EXPECT_EQ(ledger.Most(), 2);
    EXPECT_EQ(limit.Limit("h:80"), 2u);
  }
  // Every request of every round has ended: the host has room for exactly 2 again.
  ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_TRUE(limit.Admit("h:80", ignored));
  EXPECT_FALSE(limit.Admit("h:80", ignored));
}

using qv::task::Detached;

Detached InOrder(HostLimit& limit, int id, std::vector<int>& went) {
  co_await AdmissionTo(limit, "h:80");
  went.push_back(id);
}

// A limit of 1: the first request goes at once, the others in order, each resumed by
// the end that makes room, before that end's Done() returns.
TEST(HostAdmissionTest, AwaitingCoroutinesGoInOrderAsRoomIsMade) {
  qvtest::Watchdog watchdog("the requests");
  HostLimit limit;
  Ignored ignored;
  ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_FALSE(limit.Done("h:80", HostLimit::Outcome::kAnswered));
  ASSERT_TRUE(limit.Done("h:80", HostLimit::Outcome::kOverloaded));
  ASSERT_EQ(limit.Limit("h:80"), 1u);

  std::vector<int> went;
  for (int id = 1; id <= 3; ++id) InOrder(limit, id, went);
  EXPECT_EQ(went, std::vector<int>{1});
  (void)limit.Done("h:80", HostLimit::Outcome::kOther);
  EXPECT_EQ(went, (std::vector<int>{1, 2}));
  (void)limit.Done("h:80", HostLimit::Outcome::kOther);
  EXPECT_EQ(went, (std::vector<int>{1, 2, 3}));
  (void)limit.Done("h:80", HostLimit::Outcome::kOther);
  EXPECT_EQ(went, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace qv::pager

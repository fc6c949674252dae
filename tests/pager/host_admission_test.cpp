#include "pager/limits/host_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pager/limits/host_limit.h"
#include "task/sync_wait.h"
#include "task/task.h"

namespace qv::pager {
namespace {

// Waits for the host's admission; run to its end by SyncWait on the calling thread.
qv::task::Task<void> Admission(HostLimit& limit) { co_await AdmissionTo(limit, "h:80"); }

class Ignored final : public HostLimit::Waiter {
 public:
  void Admitted() override {}
};

// Threads that wait for their host's admission never exceed its limit, and each is
// let through in the end.
TEST(HostAdmissionTest, ThreadsWaitingForALimitedHostStayWithinItAndAllGo) {
  HostLimit limit;
  Ignored ignored;
  // Five in flight, one answered, then an overload: half of the four left, 2.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_FALSE(limit.Done("h:80", HostLimit::Outcome::kAnswered));
  ASSERT_TRUE(limit.Done("h:80", HostLimit::Outcome::kOverloaded));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(limit.Done("h:80", HostLimit::Outcome::kOther));
  ASSERT_EQ(limit.Limit("h:80"), 2u);

  constexpr int kThreads = 8, kRequests = 50;
  std::atomic<int> in_flight{0}, most{0}, done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRequests; ++r) {
        qv::task::SyncWait(Admission(limit));
        int now = ++in_flight;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        --in_flight;
        // Other ends keep the limit where it is.
        (void)limit.Done("h:80", HostLimit::Outcome::kOther);
        ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), kThreads * kRequests);
  EXPECT_LE(most.load(), 2);
  EXPECT_EQ(limit.Limit("h:80"), 2u);
}

using qv::task::Detached;

Detached Request(HostLimit& limit, int id, std::vector<int>& went) {
  co_await AdmissionTo(limit, "h:80");
  went.push_back(id);
}

// A limit of 1: the first request goes at once, the others in order, each resumed by
// the end that makes room, before that end's Done() returns.
TEST(HostAdmissionTest, AwaitingCoroutinesGoInOrderAsRoomIsMade) {
  HostLimit limit;
  Ignored ignored;
  ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_TRUE(limit.Admit("h:80", ignored));
  ASSERT_FALSE(limit.Done("h:80", HostLimit::Outcome::kAnswered));
  ASSERT_TRUE(limit.Done("h:80", HostLimit::Outcome::kOverloaded));
  ASSERT_EQ(limit.Limit("h:80"), 1u);

  std::vector<int> went;
  for (int id = 1; id <= 3; ++id) Request(limit, id, went);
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

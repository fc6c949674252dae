#include "pager/host_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "pager/host_limit.h"

namespace qv::pager {
namespace {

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
        AwaitAdmission(limit, "h:80");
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

}  // namespace
}  // namespace qv::pager

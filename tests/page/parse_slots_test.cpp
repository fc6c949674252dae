// Pages parsed at once: no more than the cores, less when pages are large, and a page
// over the shared amount of text still goes, alone.
#include "page/parse_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pager/limits/answer_budget.h"

namespace qv::page {
namespace {

// The most holders at once among `threads` threads that each hold a slot for
// `textBytes` a while.
int MostAtOnce(int threads, size_t textBytes) {
  std::atomic<int> now{0}, most{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    workers.emplace_back([&] {
      ParseSlot slot(textBytes);
      int mine = ++now;
      int seen = most.load();
      while (mine > seen && !most.compare_exchange_weak(seen, mine)) {
      }
      // A parse's length of time, so that holders overlap.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --now;
    });
  }
  for (auto& t : workers) t.join();
  return most.load();
}

TEST(ParseSlot, HoldersAreBoundedByCoresAndBySize) {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_LE(MostAtOnce(64, 8 * 1024), cores);
  // Two pages over half the shared amount cannot be parsed together.
  EXPECT_EQ(MostAtOnce(8, pager::kMaxDecodedBody / 2 + 1), 1);
  // Larger than the whole amount: each goes alone, none waits for ever.
  EXPECT_EQ(MostAtOnce(4, pager::kMaxDecodedBody * 2), 1);
}

}  // namespace
}  // namespace qv::page

// Pages parsed at once: no more than the cores, less when pages are large, and a page
// over the shared amount of text still goes, alone. Holders park holding their slot
// until the test lets each go, so every count is the one of that exact moment.
#include "page/parse_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <thread>

#include "pager/limits/limits.h"
#include "support/deadline.h"
#include "task/cpu_pool.h"
#include "task/rendezvous.h"
#include "task/task.h"

namespace qv::page {
namespace {

// Parses nothing: holds a slot for `textBytes` until the test takes its send.
task::Detached Holder(task::CpuPool& cpu, size_t textBytes, task::Rendezvous<int>& held) {
  task::Slots::Held slot = co_await ParseSlot(cpu, textBytes);
  co_await held.Send(0);
}

TEST(ParseSlot, HoldersAreBoundedByCoresAndBySize) {
  qvtest::Watchdog watchdog("the holders' sends");
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const struct Case {
    size_t holders;
    size_t textBytes;
    size_t atOnce;
  } cases[] = {
      {64, 8 * 1024, std::min<size_t>(64, cores)},
      // Two pages over half the shared amount cannot be parsed together.
      {8, pager::kMaxDecodedBody / 2 + 1, 1},
      // Larger than the whole amount: each goes alone, none waits for ever.
      {4, pager::kMaxDecodedBody * 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.holders << " holders of " << c.textBytes << " bytes");
    task::CpuPool cpu(0, kTextAtOnce);  // as a run makes it
    task::Rendezvous<int> held;
    for (size_t i = 0; i < c.holders; ++i) Holder(cpu, c.textBytes, held);
    EXPECT_EQ(cpu.slots().Holders(), c.atOnce);
    EXPECT_EQ(cpu.slots().Waiting(), c.holders - c.atOnce);
    // Each holder let go gives its slot to the next at once, until none waits.
    for (size_t left = c.holders; left > 0; --left) {
      held.Receive();
      EXPECT_EQ(cpu.slots().Holders(), std::min(c.atOnce, left - 1));
      EXPECT_EQ(cpu.slots().Waiting(), left - 1 - std::min(c.atOnce, left - 1));
    }
  }
}

}  // namespace
}  // namespace qv::page

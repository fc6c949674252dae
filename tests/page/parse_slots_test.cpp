// Pages parsed at once: no more than the cores, less when pages are large, and a page
// over the shared amount of text still goes, alone. Holders park holding their slot
// until the test lets each go, so every count is the one of that exact moment.
#include "page/parse_slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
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

// Takes the slot of `post` and sends the thread it went on on, holding the slot until
// the test takes the send.
task::Detached Reader(task::CpuPool& cpu, const Page& post, task::Rendezvous<std::thread::id>& where) {
  task::Slots::Held slot = co_await ParseSlot(cpu, post);
  co_await where.Send(std::this_thread::get_id());
}

std::unique_ptr<Page> PostOf(const std::string& url, size_t textBytes) {
  return PageOfText(EscapedLink::FromAddress(url), std::make_shared<const std::string>(textBytes, 'x'));
}

// A small page of a known kind is read where it arrived; a larger one, or one of
// neither kind (whose reading may end the run, parking its thread), on the pool.
TEST(ParseSlot, SmallPagesOfAKnownKindAreReadWhereTheyArrive) {
  qvtest::Watchdog watchdog("the readers' sends");
  const struct Case {
    const char* url;
    size_t textBytes;
    bool here;
  } cases[] = {
      {"http://h/video/1", 3600, true},
      {"http://h/pictures/1", kReadWhereItArrives, true},
      {"http://h/video/1", kReadWhereItArrives + 1, false},
      {"http://h/channel/1", 100, false},
      {"http://h/video/1", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.url << ", " << c.textBytes << " bytes");
    task::CpuPool cpu(0, kTextAtOnce);
    task::Rendezvous<std::thread::id> where;
    std::unique_ptr<Page> post = PostOf(c.url, c.textBytes);
    EXPECT_EQ(ReadWhereItArrives(*post), c.here);
    Reader(cpu, *post, where);
    EXPECT_EQ(where.Receive() == std::this_thread::get_id(), c.here);
  }
  // A small page that finds no slot free waits, and goes on on the pool.
  task::CpuPool cpu(1, kTextAtOnce);
  task::Rendezvous<std::thread::id> where;
  std::unique_ptr<Page> first = PostOf("http://h/video/1", 3600);
  std::unique_ptr<Page> second = PostOf("http://h/video/2", 3600);
  Reader(cpu, *first, where);
  Reader(cpu, *second, where);
  EXPECT_EQ(cpu.slots().Waiting(), 1u);
  EXPECT_EQ(where.Receive(), std::this_thread::get_id());
  EXPECT_NE(where.Receive(), std::this_thread::get_id());
}

}  // namespace
}  // namespace qv::page

// The pool's slots: turns given in order, the moment a holder frees enough, within the
// count and the capacity, to tasks that wait holding no thread.
#include "task/slots.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "task/cpu_pool.h"
#include "task/rendezvous.h"
#include "task/task.h"

namespace {

using qv::task::CpuPool;
using qv::task::Detached;
using qv::task::Rendezvous;
using qv::task::Slots;

// Where each holder went on once it had its turn.
struct Threads {
  std::mutex mu;
  std::map<int, std::thread::id> of;
  void Add(int id) {
    std::lock_guard lock(mu);
    of[id] = std::this_thread::get_id();
  }
};

// Takes a turn of `weight` and holds it, parked at its send, until the test takes `id`;
// the test's take resumes it on the test's thread, where it ends and frees the turn.
Detached Holder(Slots& slots, size_t weight, int id, Rendezvous<int>& held, Threads& threads) {
  Slots::Held turn = co_await slots.Take(weight);
  threads.Add(id);
  co_await held.Send(id);
}

struct Case {
  size_t count;
  size_t capacity;
  std::vector<size_t> weights;
  // Holders and waiters once every holder has asked, then after each take.
  std::vector<std::pair<size_t, size_t>> after;
};

// The holders ask on the test's thread and the pool has one thread, so they offer
// their ids in the order their turns came.
TEST(Slots, TurnsGoInOrderTheMomentAHolderFreesEnough) {
  qvtest::Watchdog watchdog("the holders' sends");
  const Case cases[] = {
      // Two at a time: each take lets exactly the next one in.
      {2, 100, {10, 10, 10, 10, 10}, {{2, 3}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}}},
      // By weight: 60 leaves no room for 50, and 10 waits behind 50 though it fits;
      // 250 counts as the whole capacity and goes alone.
      {4, 100, {60, 50, 10, 250, 10}, {{1, 4}, {2, 2}, {1, 2}, {1, 1}, {1, 0}, {0, 0}}},
      // Weightless turns are bounded by the count alone.
      {3, 0, {0, 0, 0, 0}, {{3, 1}, {3, 0}, {2, 0}, {1, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", capacity " << c.capacity);
    CpuPool pool(1);
    Slots slots(pool, c.count, c.capacity);
    Rendezvous<int> held;
    Threads threads;
    for (size_t i = 0; i < c.weights.size(); ++i) Holder(slots, c.weights[i], static_cast<int>(i), held, threads);
    EXPECT_EQ(slots.Holders(), c.after[0].first);
    EXPECT_EQ(slots.Waiting(), c.after[0].second);
    for (size_t i = 0; i < c.weights.size(); ++i) {
      EXPECT_EQ(held.Receive(), static_cast<int>(i));
      EXPECT_EQ(slots.Holders(), c.after[i + 1].first) << "after take " << i;
      EXPECT_EQ(slots.Waiting(), c.after[i + 1].second) << "after take " << i;
    }
    // A turn free at once went on on the asking thread, one that came later on the pool.
    const size_t atOnce = c.after[0].first;
    for (size_t i = 0; i < c.weights.size(); ++i) {
      EXPECT_EQ(threads.of[static_cast<int>(i)] == std::this_thread::get_id(), i < atOnce) << "holder " << i;
    }
  }
}

// While a task waits for a turn, the pool's one thread runs other work.
TEST(Slots, AWaiterHoldsNoThread) {
  qvtest::Watchdog watchdog("the holders' sends");
  CpuPool pool(1);
  Slots slots(pool, 1, 100);
  Rendezvous<int> held;
  Threads threads;
  Holder(slots, 1, 0, held, threads);
  Holder(slots, 1, 1, held, threads);
  auto other = [&]() -> Detached {
    co_await pool.Schedule();
    co_await held.Send(99);
  };
  other();
  EXPECT_EQ(slots.Waiting(), 1u);
  EXPECT_EQ(held.Receive(), 0);
  EXPECT_EQ(held.Receive(), 99);  // offered while holder 1 waited: it held no thread
  EXPECT_EQ(held.Receive(), 1);
  EXPECT_EQ(slots.Holders(), 0u);
}

// The slots of a pool are one a thread, within the capacity it was made with.
TEST(Slots, APoolsSlotsAreOneAThread) {
  qvtest::Watchdog watchdog("the holders' sends");
  CpuPool pool(3, 100);
  Rendezvous<int> held;
  Threads threads;
  for (int i = 0; i < 5; ++i) Holder(pool.slots(), 10, i, held, threads);
  EXPECT_EQ(pool.slots().Holders(), 3u);
  EXPECT_EQ(pool.slots().Waiting(), 2u);
  Holder(pool.slots(), 1000, 5, held, threads);  // the whole capacity: waits for all
  for (int i = 0; i < 3; ++i) EXPECT_EQ(held.Receive(), i);
  std::multiset<int> got;  // two pool threads may run these in either order
  for (int i = 0; i < 2; ++i) got.insert(held.Receive());
  EXPECT_EQ(got, (std::multiset<int>{3, 4}));
  EXPECT_EQ(pool.slots().Holders(), 1u);
  EXPECT_EQ(held.Receive(), 5);
  EXPECT_EQ(pool.slots().Holders(), 0u);
}

}  // namespace

// The coroutine core: tasks, the rendezvous channel, the CPU pool and the awaitable
// fetch, each against the invariants in its header.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pager/transport.h"
#include "run/deadline.h"
#include "support/fake_transport.h"
#include "support/wait.h"
#include "task/cpu_pool.h"
#include "task/rendezvous.h"
#include "task/sync_wait.h"
#include "task/task.h"

namespace {

using qv::task::CpuPool;
using qv::task::Detached;
using qv::task::Rendezvous;
using qv::task::SyncWait;
using qv::task::Task;

Task<int64_t> Leaf(int64_t v) { co_return v * 2; }

// Tasks that end one into another, many in a row.
Task<int64_t> Chain(int64_t depth) {
  int64_t sum = 0;
  for (int64_t i = 0; i < depth; ++i) sum += co_await Leaf(i);
  co_return sum;
}

TEST(Task, StartsOnlyWhenAwaitedAndHandsItsValueOn) {
  bool ran = false;
  auto body = [&]() -> Task<std::string> {
    ran = true;
    co_return "done";
  };
  Task<std::string> t = body();
  EXPECT_FALSE(ran);
  EXPECT_EQ(SyncWait(std::move(t)), "done");
  EXPECT_TRUE(ran);
  EXPECT_EQ(SyncWait(Chain(1000)), int64_t{999} * 1000);
}

TEST(Task, DestroyedUnstartedFreesItsFrameUnrun) {
  auto owned = std::make_shared<int>(7);
  std::weak_ptr<int> watch = owned;
  bool ran = false;
  {
    auto body = [&ran](std::shared_ptr<int> held) -> Task<void> {
      ran = *held == 7;
      co_return;
    };
    Task<void> t = body(std::move(owned));
    EXPECT_FALSE(watch.expired());  // the frame holds it
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ran);
}

// A task awaited across threads goes on where the awaited one ended.
TEST(Task, GoesOnOnTheThreadThatEndedWhatItAwaited) {
  qvtest::Watchdog watchdog;
  CpuPool pool(1);
  auto body = [&]() -> Task<std::thread::id> {
    co_await pool.Schedule();
    co_return std::this_thread::get_id();
  };
  std::thread::id where = SyncWait(body());
  EXPECT_NE(where, std::this_thread::get_id());
}

Detached SendAll(Rendezvous<int>& ch, int v, std::vector<int>& sent, std::mutex& mu) {
  co_await ch.Send(v);
  std::lock_guard lock(mu);
  sent.push_back(v);
}

// A send completes only once its value is taken, in the order the sends began, and
// the sender goes on on the receiver's thread.
TEST(Rendezvous, SendCompletesOnlyWhenTakenInOrder) {
  Rendezvous<int> ch;
  std::vector<int> sent;
  std::mutex mu;
  for (int i = 0; i < 5; ++i) SendAll(ch, i, sent, mu);
  EXPECT_TRUE(sent.empty());  // all five wait: nothing has been taken
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ch.Receive(), i);
    std::vector<int> want;
    for (int j = 0; j <= i; ++j) want.push_back(j);
    EXPECT_EQ(sent, want);  // exactly the taken ones have gone on
  }
}

// A value left waits in the channel without its task, which goes on at once; values
// left and values sent are taken in the order they were offered.
TEST(Rendezvous, ValuesLeftAreTakenInOrderAmongSends) {
  Rendezvous<int> ch;
  std::vector<int> sent;
  std::mutex mu;
  ch.Leave(0);
  SendAll(ch, 1, sent, mu);
  ch.Leave(2);
  SendAll(ch, 3, sent, mu);
  EXPECT_EQ(ch.Receive(), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(ch.Receive(), 1);
  EXPECT_EQ(sent, std::vector<int>{1});
  EXPECT_EQ(ch.Receive(), 2);
  EXPECT_EQ(ch.Receive(), 3);
  EXPECT_EQ(sent, (std::vector<int>{1, 3}));
}

// Many senders on the pool's threads and one receiver: every value once.
TEST(Rendezvous, ManySendersOnOtherThreadsOneReceiver) {
  qvtest::Watchdog watchdog;
  constexpr int kSenders = 10000;
  CpuPool pool(2);
  Rendezvous<int> ch;
  std::mutex mu;
  std::set<std::thread::id> threads;
  // The first two senders meet on the pool, so each of its two threads runs one.
  qvtest::Rendezvous bothThreads(2);
  auto sender = [&](int v) -> Detached {
    co_await pool.Schedule();
    if (v < 2) bothThreads.ArriveAndWait();
    {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    }
    co_await ch.Send(v);
  };
  for (int i = 0; i < kSenders; ++i) sender(i);
  std::vector<int> got;
  for (int i = 0; i < kSenders; ++i) got.push_back(ch.Receive());
  std::sort(got.begin(), got.end());
  for (int i = 0; i < kSenders; ++i) ASSERT_EQ(got[i], i);
  EXPECT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(CpuPool, RunsEveryTaskOnItsOwnThreadsAndJoinsWhenDone) {
  qvtest::Watchdog watchdog;
  constexpr int kTasks = 1000;
  std::mutex mu;
  std::set<std::thread::id> threads;
  int ran = 0;
  // The first three tasks meet on the pool, so each of its three threads runs one.
  qvtest::Rendezvous allThreads(3);
  // Made before the pool: the tasks it runs read the closure.
  auto task = [&](CpuPool& pool, bool meet) -> Detached {
    co_await pool.Schedule();
    if (meet) allThreads.ArriveAndWait();
    std::lock_guard lock(mu);
    threads.insert(std::this_thread::get_id());
    ++ran;
  };
  {
    CpuPool pool(3);
    EXPECT_EQ(pool.size(), 3u);
    for (int i = 0; i < kTasks; ++i) task(pool, i < 3);
  }  // the destructor runs what is queued, then joins
  EXPECT_EQ(ran, kTasks);
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(CpuPool().size(), std::max(1u, std::thread::hardware_concurrency()));
}

// A pool starts a thread only for work that finds every started one busy, never more
// than its most, and an idle thread takes the next work: a run of small work keeps few.
TEST(CpuPool, StartsAThreadOnlyWhenEveryStartedOneIsBusy) {
  qvtest::Watchdog watchdog("the pool's tasks");
  std::atomic<int> ran{0};
  // Made before the pools: the tasks they run read the closures.
  auto busy = [&](CpuPool& pool, std::latch& open) -> Detached {
    co_await pool.Schedule();
    open.wait();  // holds its thread until the test opens
    ran.fetch_add(1);
  };
  auto quick = [&](CpuPool& pool) -> Detached {
    co_await pool.Schedule();
    ran.fetch_add(1);
  };
  {
    std::latch open(1);
    CpuPool pool(3);
    EXPECT_EQ(pool.Started(), 0u);  // given nothing: no thread
    busy(pool, open);
    EXPECT_EQ(pool.Started(), 1u);
    busy(pool, open);
    EXPECT_EQ(pool.Started(), 2u);
    for (int i = 0; i < 3; ++i) busy(pool, open);
    EXPECT_EQ(pool.Started(), 3u);  // the most: two wait for a busy thread
    open.count_down();
    ASSERT_TRUE(qvtest::PollUntil([&] { return ran.load() == 5 && pool.Idle() == 3; }, qvtest::kWaitLimit));
  }
  {
    std::latch open(1);
    CpuPool pool(8);
    ran = 0;
    busy(pool, open);
    busy(pool, open);
    EXPECT_EQ(pool.Started(), 2u);
    open.count_down();
    ASSERT_TRUE(qvtest::PollUntil([&] { return ran.load() == 2 && pool.Idle() == 2; }, qvtest::kWaitLimit));
    quick(pool);  // an idle thread takes it, though the pool may grow to 8
    ASSERT_TRUE(qvtest::PollUntil([&] { return ran.load() == 3 && pool.Idle() == 2; }, qvtest::kWaitLimit));
    EXPECT_EQ(pool.Started(), 2u);
  }
}

// The awaitable fetch: ended inside its start, it does not suspend; ended later from
// another thread, the task goes on there. Either way the result is the fetch's.
TEST(FetchAwaiter, EndedAtOnceOrLater) {
  qvtest::Watchdog watchdog;
  qvtest::FakeTransport fake;
  fake.Page("http://h/a", "A");
  auto fetch = [&](std::string url) -> Task<std::string> {
    auto page = co_await qv::pager::Fetch(fake, std::move(url));
    co_return page ? *page->Text : "error: " + page.error().message;
  };
  EXPECT_EQ(SyncWait(fetch("http://h/a")), "A");
  EXPECT_EQ(SyncWait(fetch("http://h/b")), "error: Get http://h/b: no such page");

  fake.Hold(true);
  std::thread releaser([&] {
    if (fake.WaitForHeld(1)) fake.ReleaseAll();
  });
  EXPECT_EQ(SyncWait(fetch("http://h/a")), "A");
  releaser.join();
  EXPECT_EQ(fake.Asked(), (std::vector<std::string>{"http://h/a", "http://h/b", "http://h/a"}));
}

}  // namespace

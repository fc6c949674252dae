// The owner of spawned tasks: a join is over exactly when the last task has ended,
// and their frames are gone by then.
#include "task/scope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "support/deadline.h"
#include "support/fake_transport.h"
#include "task/cpu_pool.h"
#include "task/rendezvous.h"
#include "task/task.h"

namespace {

using qv::task::CpuPool;
using qv::task::Detached;
using qv::task::Rendezvous;
using qv::task::Scope;
using qv::task::Task;

// Parks at its send until the test takes `id`; its frame holds `life`.
Task<void> Parked(std::shared_ptr<int> life, int id, Rendezvous<int>& ch) {
  static_cast<void>(life);
  co_await ch.Send(id);
}

// Spawns a parked child in the scope, then parks itself.
Task<void> Parent(Scope& scope, std::shared_ptr<int> life, Rendezvous<int>& ch) {
  scope.Spawn(Parked(life, 1, ch));
  co_await ch.Send(0);
}

struct Joiner {
  bool joined = false;
  bool framesGone = false;
  std::thread::id on;
};

Detached AwaitAllEnded(Scope& scope, const std::weak_ptr<int>& frames, Joiner& j) {
  co_await scope.AllEnded();
  j.framesGone = frames.expired();
  j.on = std::this_thread::get_id();
  j.joined = true;
}

// The awaited join goes on at the last task's end, not before, on the thread that
// ended it; a task of the scope may spawn more.
TEST(Scope, AllEndedGoesOnWhenTheLastTaskEnds) {
  qvtest::Watchdog watchdog("the parked tasks' sends");
  Rendezvous<int> ch;
  Scope scope;
  auto life = std::make_shared<int>(1);
  std::weak_ptr<int> frames = life;
  scope.Spawn(Parent(scope, life, ch));
  scope.Spawn(Parked(life, 2, ch));
  life.reset();
  Joiner j;
  AwaitAllEnded(scope, frames, j);
  EXPECT_FALSE(j.joined);
  EXPECT_EQ(ch.Receive(), 1);  // the child offered first: it ran inside its parent's start
  EXPECT_FALSE(j.joined);
  EXPECT_EQ(ch.Receive(), 0);
  EXPECT_FALSE(j.joined);
  std::thread last([&] { EXPECT_EQ(ch.Receive(), 2); });
  const std::thread::id lastId = last.get_id();
  last.join();
  EXPECT_TRUE(j.joined);
  EXPECT_TRUE(j.framesGone);
  EXPECT_EQ(j.on, lastId);
}

// Nothing left running: the join goes on at once, on the joining thread.
TEST(Scope, AllEndedGoesOnAtOnceWhenEveryTaskHasEnded) {
  Scope scope;
  int ran = 0;
  auto inline_task = [](int& ran) -> Task<void> {
    ++ran;
    co_return;
  };
  scope.Spawn(inline_task(ran));
  scope.Spawn(inline_task(ran));
  EXPECT_EQ(ran, 2);  // spawning started them
  Joiner j;
  AwaitAllEnded(scope, std::weak_ptr<int>(), j);
  EXPECT_TRUE(j.joined);
  EXPECT_EQ(j.on, std::this_thread::get_id());
}

// The blocking join returns once tasks that end on other threads have all ended.
TEST(Scope, JoinWaitsForTasksEndingOnOtherThreads) {
  qvtest::Watchdog watchdog("the join");
  constexpr int kTasks = 200;
  qvtest::FakeTransport fake;
  fake.Page("http://h/a", "A");
  fake.Hold(true);
  CpuPool pool(2);
  std::atomic<int> ended{0};
  auto life = std::make_shared<int>(1);
  std::weak_ptr<int> frames = life;
  auto task = [&](std::shared_ptr<int> held) -> Task<void> {
    auto page = co_await qv::pager::Fetch(fake, "http://h/a");
    co_await pool.Schedule();
    if (page && *held == 1) ended.fetch_add(1);
  };
  Scope scope;
  for (int i = 0; i < kTasks; ++i) scope.Spawn(task(life));
  life.reset();
  EXPECT_EQ(ended.load(), 0);  // all held at their fetch
  std::thread releaser([&] {
    if (fake.WaitForHeld(kTasks)) fake.ReleaseAll();
  });
  scope.Join();
  EXPECT_EQ(ended.load(), kTasks);
  EXPECT_TRUE(frames.expired());
  releaser.join();
}

TEST(ScopeDeathTest, DestroyedUnjoinedEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ Scope scope; }, "");
}

}  // namespace

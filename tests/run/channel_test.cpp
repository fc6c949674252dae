// The rendezvous channel and the pool that carries the workers.
#include "run/channel.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "run/deadline.h"
#include "run/task_pool.h"

namespace {

using qv::run::Channel;
using qv::run::TaskPool;
using qvtest::Rendezvous;
using qvtest::Watchdog;

TEST(Channel, SendWaitsUntilTheValueIsTaken) {
  Watchdog watchdog;
  Channel ch;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    ch.Send("a");
    sent = true;
  });
  // No buffer: with nobody receiving, the send cannot have completed.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(sent.load());
  EXPECT_EQ(ch.Receive(), "a");
  sender.join();
  EXPECT_TRUE(sent.load());
}

TEST(Channel, ManySendersEveryValueTakenOnce) {
  Watchdog watchdog;
  constexpr int kSenders = 8, kEach = 500;
  Channel ch;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&ch, s] {
      for (int i = 0; i < kEach; ++i) ch.Send(std::to_string(s) + "/" + std::to_string(i));
    });
  }
  std::multiset<std::string> got;
  for (int i = 0; i < kSenders * kEach; ++i) got.insert(ch.Receive());
  for (auto& t : senders) t.join();
  std::set<std::string> distinct(got.begin(), got.end());
  EXPECT_EQ(got.size(), distinct.size());
  EXPECT_EQ(got.size(), static_cast<size_t>(kSenders * kEach));
}

TEST(TaskPool, NeverRunsMoreThanItsCapAndRunsEveryTask) {
  Watchdog watchdog;
  constexpr int kTasks = 200;
  constexpr size_t kCap = 3;
  std::atomic<int> running{0}, most{0}, done{0};
  {
    TaskPool pool(kCap);
    for (int i = 0; i < kTasks; ++i) {
      pool.Start([&] {
        int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --running;
        ++done;
      });
    }
  }  // the destructor runs what is queued, then joins
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_LE(most.load(), static_cast<int>(kCap));
}

TEST(TaskPool, TasksUpToTheCapRunAtTheSameTime) {
  Watchdog watchdog;
  // Every task waits for all the others: they only all meet if all run at once.
  constexpr int kTasks = 64;
  Rendezvous all(kTasks);
  std::atomic<int> met{0};
  {
    TaskPool pool(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      pool.Start([&] {
        if (all.ArriveAndWait()) ++met;
      });
    }
  }
  EXPECT_EQ(met.load(), kTasks);
}

TEST(TaskPool, TasksStartInTheOrderQueued) {
  Watchdog watchdog;
  std::vector<int> order;
  std::mutex mu;
  {
    TaskPool pool(1);
    for (int i = 0; i < 50; ++i) {
      pool.Start([&, i] {
        std::lock_guard lock(mu);
        order.push_back(i);
      });
    }
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

// Threads of this process now.
size_t ThreadCount() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits until the process has `count` threads, or the deadline has passed.
bool WaitForThreadCount(size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + qvtest::kWaitLimit;
  while (ThreadCount() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TaskPool, PreparedThreadsWaitBeforeAnyTaskAndCarryTheTasks) {
  Watchdog watchdog;
  constexpr size_t kCap = 6;
  const size_t before = ThreadCount();
  TaskPool pool(kCap);
  // Asked for more than the cap: the cap holds. The preparer ends once they are made.
  pool.Prepare(100);
  ASSERT_TRUE(WaitForThreadCount(before + kCap)) << ThreadCount() - before << " threads made";
  // Every task runs at once on those threads: they only all meet if they do, and
  // none needs another thread.
  Rendezvous all(kCap), recorded(kCap + 1);
  std::mutex mu;
  std::set<pthread_t> ran_on;
  for (size_t i = 0; i < kCap; ++i) {
    pool.Start([&] {
      all.ArriveAndWait();
      {
        std::lock_guard lock(mu);
        ran_on.insert(pthread_self());
      }
      recorded.ArriveAndWait();
    });
  }
  ASSERT_TRUE(recorded.ArriveAndWait());
  EXPECT_EQ(ran_on.size(), kCap);
  // The preparer counts among the threads until it has made the last one and gone,
  // so the count settles rather than holds at once; a thread made past the cap would
  // keep it from settling.
  EXPECT_TRUE(WaitForThreadCount(before + kCap)) << ThreadCount() - before << " threads";
}

TEST(TaskPool, TasksQueuedWhilePreparingAllRun) {
  Watchdog watchdog;
  constexpr int kTasks = 300;
  const size_t before = ThreadCount();
  std::atomic<int> done{0};
  {
    TaskPool pool(64);
    pool.Prepare(64);
    for (int i = 0; i < kTasks; ++i) pool.Start([&] { ++done; });
  }
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_TRUE(WaitForThreadCount(before)) << ThreadCount() - before << " threads left";
  // A pool that goes while its threads are still being made stops making them, and
  // leaves none behind.
  {
    TaskPool pool(512);
    pool.Prepare(512);
  }
  EXPECT_TRUE(WaitForThreadCount(before)) << ThreadCount() - before << " threads left";
}

// The stack size a task's thread was made with, read on that thread.
size_t StackOfATask(TaskPool& pool) {
  std::atomic<size_t> size{0};
  pool.Start([&] {
    pthread_attr_t attr;
    size_t bytes = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &bytes);
      pthread_attr_destroy(&attr);
    }
    size = bytes;
  });
  while (size.load() == 0) std::this_thread::yield();
  return size.load();
}

TEST(TaskPool, ThreadsHaveTheStackAskedFor) {
  Watchdog watchdog;
  constexpr size_t kDefaultStack = 8u << 20;  // what a thread gets when nothing is asked
  auto check = [](size_t got, size_t asked) {
    // glibc rounds up to whole pages and may add its guard page; ThreadSanitizer
    // adds a few hundred KiB of its own.
    EXPECT_GE(got, asked);
    EXPECT_LT(got, asked + (1u << 20));
  };
  {
    TaskPool pool(1);
    size_t got = StackOfATask(pool);
    check(got, qv::run::kTaskStackBytes);
    EXPECT_LT(got, kDefaultStack);
  }
  {
    TaskPool pool(1, 1u << 20);
    check(StackOfATask(pool), 1u << 20);
  }
}

TEST(TaskPoolDeathTest, AThreadThatCannotBeMadeEndsTheRunWithAFatalLine) {
  // A stack larger than the address space: the thread cannot be created.
  EXPECT_EXIT(
      {
        TaskPool pool(1, size_t{1} << 50);
        pool.Start([] {});
      },
      testing::ExitedWithCode(1), "cannot start a worker thread: pthread_create: ");
}

}  // namespace

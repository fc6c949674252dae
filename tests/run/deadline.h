#pragma once
// Waits with a deadline, so that a regression in the code under test fails the test
// with a message instead of hanging it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace qvtest {

// Generous: the sanitizer builds run on a shared, loaded machine. A test's watchdog
// waits longer than any rendezvous in it, so the rendezvous reports first.
inline constexpr std::chrono::seconds kWaitLimit{30};
inline constexpr std::chrono::seconds kTestLimit{120};

// As std::latch, but a wait gives up when the deadline, fixed at construction, has
// passed: every later wait then returns at once, so a test whose threads never all
// meet still ends soon after the deadline.
class Rendezvous {
 public:
  explicit Rendezvous(int count, std::chrono::seconds limit = kWaitLimit)
      : left_(count), deadline_(std::chrono::steady_clock::now() + limit) {}

  // Counts this thread in and waits for the others; false, with a test failure, when
  // the deadline came first.
  bool ArriveAndWait() {
    std::unique_lock lock(mu_);
    if (--left_ <= 0) all_.notify_all();
    if (all_.wait_until(lock, deadline_, [this] { return left_ <= 0; })) return true;
    if (!reported_) ADD_FAILURE() << left_ << " threads had not arrived by the deadline";
    reported_ = true;
    return false;
  }

 private:
  std::mutex mu_;
  std::condition_variable all_;
  int left_;
  bool reported_ = false;
  const std::chrono::steady_clock::time_point deadline_;
};

// Ends the test program with a message when the test that made it has not finished
// within `limit`: for waits that have no deadline of their own (a channel's receive,
// a thread's join). A hung test cannot report a failure and carry on, so the program
// ends; each test runs in a program of its own under CTest. The message goes to
// standard output, which no test captures.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit = kTestLimit) : thread_([this, limit] { Watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
    std::printf("FAILED: %s has not finished after %lld seconds: it hangs\n", name.c_str(),
                static_cast<long long>(limit.count()));
    std::fflush(stdout);
    std::_Exit(1);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace qvtest

#pragma once
// Waits with a deadline, so that a regression in the code under test fails the test
// with a message instead of hanging it.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

// Present when a sanitizer is linked in: it prints a symbolized stack. ThreadSanitizer's
// symbolizer allocates, which it reports as unsafe inside a signal handler, so there
// the plain backtrace serves.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));
#if defined(__SANITIZE_THREAD__)
#define QVTEST_SANITIZER_STACK false
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVTEST_SANITIZER_STACK false
#endif
#endif
#ifndef QVTEST_SANITIZER_STACK
#define QVTEST_SANITIZER_STACK (__sanitizer_print_stack_trace != nullptr)
#endif

namespace qvtest {

// Generous: the sanitizer builds run on a shared, loaded machine. A test's watchdog
// waits longer than any rendezvous in it, so the rendezvous reports first; and ctest's
// TIMEOUT of a test program (tests/CMakeLists.txt) is longer still, with room for a
// suite's setup, so the watchdog speaks first.
inline constexpr std::chrono::seconds kWaitLimit{30};
inline constexpr std::chrono::seconds kTestLimit{90};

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

// Ends the test program when the test that made it has not finished within `limit`:
// for waits that have no deadline of their own (a channel's receive, a thread's join).
// It names the test and what it waits for, prints the stack of the test's thread and
// aborts on that thread. A hung test cannot report a failure and carry on, so the
// program ends; each test runs in a program of its own under CTest. The message goes
// to standard output, which no test captures.
class Watchdog {
 public:
  explicit Watchdog(std::string what = "its end", std::chrono::seconds limit = kTestLimit)
      : what_(std::move(what)), limit_(limit), test_thread_(pthread_self()) {
    // backtrace() loads its unwinder on its first call, which a signal handler must
    // not be the one to make.
    void* frame;
    backtrace(&frame, 1);
    struct sigaction action {};
    action.sa_handler = &Watchdog::OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGRTMIN, &action, nullptr);
    thread_ = std::thread([this] { Watch(); });
  }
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

  // What the test waits for from now on, named should the deadline pass.
  void Waiting(std::string what) {
    std::lock_guard lock(mu_);
    what_ = std::move(what);
  }

 private:
  // On the test's thread: its stack, then the end.
  static void OnSignal(int) {
    if (QVTEST_SANITIZER_STACK) {
      __sanitizer_print_stack_trace();  // to standard error
    } else {
      void* frames[64];
      backtrace_symbols_fd(frames, backtrace(frames, 64), STDOUT_FILENO);
    }
    std::abort();
  }

  void Watch() {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, limit_, [this] { return done_; })) return;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "a test";
    std::printf("FAILED: %s has not finished after %lld seconds: it hangs, waiting for %s\n", name.c_str(),
                static_cast<long long>(limit_.count()), what_.c_str());
    std::fflush(stdout);
    pthread_kill(test_thread_, SIGRTMIN);
    // Should the test's thread never take the signal, the program ends all the same.
    cv_.wait_for(lock, std::chrono::seconds(10), [] { return false; });
    std::abort();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::string what_;
  const std::chrono::seconds limit_;
  const pthread_t test_thread_;
  std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace qvtest

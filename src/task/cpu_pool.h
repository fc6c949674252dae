#pragma once
// CPU work of many tasks on a few threads: at most one a core, each started only when
// work finds every thread started so far busy, so a run whose work is small keeps few
// threads (and starts quicker). A task moves onto the pool with
// `co_await pool.Schedule()` and goes on there; tasks resume in the order they came.
// The pool also owns the turns at its bounded work (`slots()`): one a thread it may
// start, within a shared capacity that its maker sets.
#include <coroutine>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "task/slots.h"

namespace qv::task {

class CpuPool {
 public:
  // `threads`, the most it starts, 0 meaning one a core. `slotCapacity` is what the
  // holders of the pool's slots may weigh together.
  explicit CpuPool(size_t threads = 0, size_t slotCapacity = SIZE_MAX);
  // Resumes every task already queued, then joins the threads.
  ~CpuPool();
  CpuPool(const CpuPool&) = delete;
  CpuPool& operator=(const CpuPool&) = delete;

  // Queues `handle` to be resumed on a pool thread.
  void Post(std::coroutine_handle<> handle);

  auto Schedule() {
    struct Awaiter {
      CpuPool& pool;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) { pool.Post(h); }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

  // The pool's slots: as many as its threads may be. A task takes one with
  // `co_await pool.slots().Take(weight)`.
  Slots& slots() { return slots_; }

  // The most threads it starts.
  size_t size() const { return max_; }
  // For tests: the threads started so far, and those of them waiting for work.
  size_t Started() const;
  size_t Idle() const;

 private:
  void Loop();

  const size_t max_;
  mutable std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::coroutine_handle<>> queue_;
  size_t idle_ = 0;   // threads waiting for work
  size_t woken_ = 0;  // of those, the ones told of work that have not yet taken it
  bool closing_ = false;
  Slots slots_;                      // outlives the threads that run its holders
  std::vector<std::thread> threads_;
};

}  // namespace qv::task

#pragma once
// CPU work of many tasks on a few threads: one a core. A task moves onto the pool with
// `co_await pool.Schedule()` and goes on there; tasks resume in the order they came.
// The pool also owns the turns at its bounded work (`slots()`): one a thread, within a
// shared capacity that its maker sets.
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
  // `threads` 0 means one a core. `slotCapacity` is what the holders of the pool's
  // slots may weigh together.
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

  // The pool's slots: as many as its threads. A task on the pool takes one with
  // `co_await pool.slots().Take(weight)`.
  Slots& slots() { return slots_; }

  size_t size() const { return threads_.size(); }

 private:
  void Loop();

  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::coroutine_handle<>> queue_;
  size_t idle_ = 0;
  bool closing_ = false;
  Slots slots_;                      // outlives the threads that run its holders
  std::vector<std::thread> threads_;
};

}  // namespace qv::task

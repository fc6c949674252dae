#pragma once
// The owner of tasks that nothing awaits one by one: it counts the tasks spawned in
// it, and Join blocks (or AllEnded suspends) until every one of them has ended.
//
// Invariants:
// - Spawn starts a task at once on the calling thread and runs it there to its first
//   suspension; it goes on wherever it is resumed.
// - A task's frame is freed before the scope counts its end: once the join is over,
//   nothing of the scope's tasks is left.
// - The scope is joined once, by Join or by AllEnded, after its last Spawn from
//   outside it (a task of the scope may still spawn more until it ends). Destroying a
//   scope that was not joined, or whose join is not over, ends the process: its tasks
//   would count their ends into freed memory.
// - AllEnded's awaiter goes on on the thread that ended the last task.
#include <atomic>
#include <coroutine>
#include <cstddef>

#include "task/task.h"

namespace qv::task {

class Scope {
 public:
  Scope() = default;
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Starts `task`, counted until it ends.
  void Spawn(Task<void> task);

  // Waits on the calling thread until every task has ended. Not for a thread that the
  // tasks themselves need in order to end (a network thread or a CPU pool thread).
  void Join();

  // co_await scope.AllEnded(): goes on once every task has ended.
  auto AllEnded() {
    struct Awaiter {
      Scope& scope;
      bool await_ready() const noexcept { return false; }
      bool await_suspend(std::coroutine_handle<> joiner) noexcept {
        scope.joiner_ = joiner;
        return !scope.Drop();  // the tasks had all ended: go on at once
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

 private:
  Detached Run(Task<void> task);
  // Takes one from the count; true for the one that takes the last.
  bool Drop() noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

  // The tasks not yet ended, and one for the join not yet begun.
  std::atomic<size_t> count_{1};
  std::coroutine_handle<> joiner_;  // set before the join's Drop, read after the last
};

}  // namespace qv::task

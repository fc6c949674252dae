#pragma once
// Blocks the calling thread until a task has ended, wherever it ran.
#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "task/task.h"

namespace qv::task {

namespace detail {

template <class T>
struct Latch {
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;
  std::optional<T> value;
};

template <class T>
Detached RunAndSignal(Task<T> task, Latch<T>& latch) {
  T value = co_await std::move(task);
  std::lock_guard lock(latch.mu);
  latch.value.emplace(std::move(value));
  latch.done = true;
  // Under the lock: the waiter may destroy the latch as soon as it can take it.
  latch.ended.notify_one();
}

inline Detached RunAndSignal(Task<void> task, Latch<bool>& latch) {
  co_await std::move(task);
  std::lock_guard lock(latch.mu);
  latch.done = true;
  latch.ended.notify_one();
}

}  // namespace detail

// Runs `task` to its end and returns its value. Not for a thread that the task
// itself needs in order to end (a network thread or a CPU pool thread).
template <class T>
T SyncWait(Task<T> task) {
  detail::Latch<T> latch;
  detail::RunAndSignal(std::move(task), latch);
  std::unique_lock lock(latch.mu);
  latch.ended.wait(lock, [&] { return latch.done; });
  return std::move(*latch.value);
}

inline void SyncWait(Task<void> task) {
  detail::Latch<bool> latch;
  detail::RunAndSignal(std::move(task), latch);
  std::unique_lock lock(latch.mu);
  latch.ended.wait(lock, [&] { return latch.done; });
}

}  // namespace qv::task

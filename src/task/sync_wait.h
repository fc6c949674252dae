#pragma once
// Blocks the calling thread until a task has ended, wherever it ran.
#include <optional>
#include <utility>

#include "task/scope.h"
#include "task/task.h"

namespace qv::task {

namespace detail {

template <class T>
Task<void> Keep(Task<T> task, std::optional<T>& value) {
  value.emplace(co_await std::move(task));
}

}  // namespace detail

// Runs `task` to its end and returns its value. Not for a thread that the task
// itself needs in order to end (a network thread or a CPU pool thread).
template <class T>
T SyncWait(Task<T> task) {
  std::optional<T> value;
  Scope scope;
  scope.Spawn(detail::Keep(std::move(task), value));
  scope.Join();
  return std::move(*value);
}

inline void SyncWait(Task<void> task) {
  Scope scope;
  scope.Spawn(std::move(task));
  scope.Join();
}

}  // namespace qv::task

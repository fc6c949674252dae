#pragma once
// Runs queued tasks in order on at most a fixed number of threads. Queuing never
// blocks, so any number of tasks can be handed over before any of them is waited for.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace qv::run {

// A task's thread stack. A worker fetches, parses and reads one page at a time, with
// no recursion anywhere, so it needs far less than the usual 8 MiB; a smaller stack
// makes a thread about twice as fast to create.
inline constexpr size_t kTaskStackBytes = 512 * 1024;

class TaskPool {
 public:
  // A thread that cannot be created ends the process with a fatal log line.
  explicit TaskPool(size_t maxThreads, size_t stackBytes = kTaskStackBytes);
  // Runs every task already queued, then joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; starts another thread while fewer than the maximum exist and
  // none is idle.
  void Start(std::function<void()> task);

  // Makes threads ahead, up to `threads` and the maximum, on a thread of its own, so
  // the caller goes on at once and the tasks queued later find them waiting. A call
  // while threads are still being made ahead does nothing.
  void Prepare(size_t threads);

 private:
  static void* ThreadMain(void* pool);
  void Loop();
  void AddThread();  // with mu_ held

  const size_t max_threads_;
  const size_t stack_bytes_;
  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  std::vector<pthread_t> threads_;
  bool preparing_ = false;  // a detached thread is making threads ahead
  std::condition_variable prepared_;
  size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace qv::run

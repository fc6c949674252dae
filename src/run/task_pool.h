#pragma once
// Runs queued tasks in order on at most a fixed number of threads. Queuing never
// blocks, so any number of tasks can be handed over before any of them is waited for.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::run {

class TaskPool {
 public:
  explicit TaskPool(size_t maxThreads);
  // Runs every task already queued, then joins the threads.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `task`; starts another thread while fewer than the maximum exist and
  // none is idle.
  void Start(std::function<void()> task);

 private:
  void Loop();

  const size_t max_threads_;
  std::mutex mu_;
  std::condition_variable work_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool closing_ = false;
};

}  // namespace qv::run

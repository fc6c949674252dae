#include "run/task_pool.h"

#include <utility>

namespace qv::run {

TaskPool::TaskPool(size_t maxThreads) : max_threads_(maxThreads == 0 ? 1 : maxThreads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskPool::Start(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  // Threads already waiting take queued tasks first; a new one is only needed when
  // the queue is longer than the idle threads can take.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { Loop(); });
  } else {
    work_.notify_one();
  }
}

void TaskPool::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closing and nothing left
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace qv::run

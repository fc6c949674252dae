#include "task/cpu_pool.h"

#include <algorithm>

namespace qv::task {
namespace {

size_t ThreadCount(size_t asked) { return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

CpuPool::CpuPool(size_t threads, size_t slotCapacity)
    : max_(ThreadCount(threads)), slots_(*this, max_, slotCapacity) {
  threads_.reserve(max_);
}

CpuPool::~CpuPool() {
  std::unique_lock lock(mu_);
  closing_ = true;
  work_.notify_all();
  // A task still running may post more, and start a thread for it, until the last
  // one ends: joined under no lock, the threads are counted again after each join.
  for (size_t joined = 0; joined < threads_.size(); ++joined) {
    std::thread& t = threads_[joined];
    lock.unlock();
    t.join();
    lock.lock();
  }
}

size_t CpuPool::Started() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

size_t CpuPool::Idle() const {
  std::lock_guard lock(mu_);
  return idle_ - woken_;
}

void CpuPool::Post(std::coroutine_handle<> handle) {
  std::lock_guard lock(mu_);
  queue_.push_back(handle);
  // A thread that waits and was not yet told takes it; with none, a new thread while
  // the pool may grow (threads_ never reallocates: it was reserved whole); else a busy
  // thread takes it once it is done. Under the lock: the task may end the run, and
  // the pool with it, as soon as a thread takes it.
  if (idle_ > woken_) {
    ++woken_;
    work_.notify_one();
  } else if (threads_.size() < max_) {
    threads_.emplace_back([this] { Loop(); });
  }
}

void CpuPool::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (queue_.empty()) {
      if (closing_) return;
      // Each return from the wait answers one notify; a spurious return answers none,
      // and at worst makes a later post wake a thread it did not need.
      ++idle_;
      work_.wait(lock);
      --idle_;
      if (woken_ > 0) --woken_;
      continue;
    }
    std::coroutine_handle<> next = queue_.front();
    queue_.pop_front();
    lock.unlock();
    next.resume();
    lock.lock();
  }
}

}  // namespace qv::task

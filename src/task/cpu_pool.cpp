#include "task/cpu_pool.h"

#include <algorithm>

namespace qv::task {
namespace {

size_t ThreadCount(size_t asked) { return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

CpuPool::CpuPool(size_t threads, size_t slotCapacity) : slots_(*this, ThreadCount(threads), slotCapacity) {
  threads = ThreadCount(threads);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

CpuPool::~CpuPool() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void CpuPool::Post(std::coroutine_handle<> handle) {
  std::lock_guard lock(mu_);
  queue_.push_back(handle);
  // A thread that is busy takes the next task itself once it is done. Under the lock:
  // the task may end the run, and the pool with it, as soon as a thread takes it.
  if (idle_ > 0) work_.notify_one();
}

void CpuPool::Loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return closing_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closing and nothing left
    std::coroutine_handle<> next = queue_.front();
    queue_.pop_front();
    lock.unlock();
    next.resume();
    lock.lock();
  }
}

}  // namespace qv::task

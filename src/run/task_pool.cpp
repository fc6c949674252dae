#include "run/task_pool.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "log/log.h"

namespace qv::run {
namespace {

void CheckThreadCall(int rc, const char* call) {
  if (rc != 0) log::Fatal({"cannot start a worker thread: ", call, ": ", std::strerror(rc)});
}

}  // namespace

TaskPool::TaskPool(size_t maxThreads, size_t stackBytes)
    : max_threads_(maxThreads == 0 ? 1 : maxThreads), stack_bytes_(stackBytes) {}

TaskPool::~TaskPool() {
  {
    std::unique_lock lock(mu_);
    closing_ = true;
    prepared_.wait(lock, [this] { return !preparing_; });
  }
  work_.notify_all();
  for (pthread_t t : threads_) pthread_join(t, nullptr);
}

void TaskPool::Start(std::function<void()> task) {
  std::lock_guard lock(mu_);
  queue_.push_back(std::move(task));
  // Threads already waiting take queued tasks first; a new one is only needed when
  // the queue is longer than the idle threads can take.
  if (queue_.size() > idle_ && threads_.size() < max_threads_) {
    AddThread();
  } else {
    work_.notify_one();
  }
}

void TaskPool::Prepare(size_t threads) {
  const size_t wanted = std::min(threads, max_threads_);
  std::lock_guard lock(mu_);
  if (preparing_) return;
  // Detached, so a run that ends with _exit leaves no finished thread unjoined; the
  // destructor waits for it instead. The lock is taken for one thread at a time, so
  // tasks queued meanwhile wait for one thread's creation at most.
  try {
    std::thread([this, wanted] {
      std::unique_lock lock(mu_);
      while (!closing_ && threads_.size() < wanted) {
        AddThread();
        lock.unlock();
        lock.lock();
      }
      preparing_ = false;
      prepared_.notify_all();  // under the lock: the pool may go as soon as it is released
    }).detach();
    preparing_ = true;
  } catch (const std::system_error&) {
    // Nothing is made ahead; Start still makes a thread for each task that needs one.
  }
}

void TaskPool::AddThread() {
  pthread_attr_t attr;
  CheckThreadCall(pthread_attr_init(&attr), "pthread_attr_init");
  CheckThreadCall(pthread_attr_setstacksize(&attr, stack_bytes_), "pthread_attr_setstacksize");
  threads_.reserve(threads_.size() + 1);  // so the push below cannot fail
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &TaskPool::ThreadMain, this);
  pthread_attr_destroy(&attr);
  CheckThreadCall(rc, "pthread_create");
  threads_.push_back(thread);
}

void* TaskPool::ThreadMain(void* pool) {
  static_cast<TaskPool*>(pool)->Loop();
  return nullptr;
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

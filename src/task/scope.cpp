#include "task/scope.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace qv::task {
namespace {

// One thread waiting for one signal from another. The signal may be the gate's last
// use: the waiter may destroy it as soon as Wait returns.
struct Gate {
  std::mutex mu;
  std::condition_variable opened;
  bool open = false;

  void Open() {
    std::lock_guard lock(mu);
    open = true;
    opened.notify_one();  // under the lock: see above
  }
  void Wait() {
    std::unique_lock lock(mu);
    opened.wait(lock, [this] { return open; });
  }
};

Detached OpenWhenAllEnded(Scope& scope, Gate& gate) {
  co_await scope.AllEnded();
  gate.Open();
}

}  // namespace

Scope::~Scope() {
  if (count_.load(std::memory_order_acquire) != 0) std::terminate();
}

void Scope::Spawn(Task<void> task) {
  count_.fetch_add(1, std::memory_order_relaxed);
  Run(std::move(task));
}

void Scope::Join() {
  Gate gate;
  OpenWhenAllEnded(*this, gate);
  gate.Wait();
}

Detached Scope::Run(Task<void> task) {
  co_await std::move(task);
  task = Task<void>();  // its frame goes before its end is counted
  if (Drop()) joiner_.resume();  // the join had begun: it set joiner_ first
}

}  // namespace qv::task

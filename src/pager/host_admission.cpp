#include "pager/host_admission.h"

#include <condition_variable>
#include <mutex>

namespace qv::pager {
namespace {

class BlockingWaiter final : public HostLimit::Waiter {
 public:
  // Under the lock: the waiting thread may destroy this as soon as it can take it.
  void Admitted() override {
    std::lock_guard lock(mutex_);
    admitted_ = true;
    cv_.notify_one();
  }

  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return admitted_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool admitted_ = false;
};

}  // namespace

void AwaitAdmission(HostLimit& limits, const std::string& host) {
  BlockingWaiter waiter;
  if (!limits.Admit(host, waiter)) waiter.Wait();
}

}  // namespace qv::pager

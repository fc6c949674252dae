#include "page/parse_slots.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pager/limits/answer_budget.h"

namespace qv::page {
namespace {

// Text parsed at once: one page at the largest an answer may be.
constexpr size_t kTextAtOnce = pager::kMaxDecodedBody;

class Slots {
 public:
  Slots() : count_(std::max(1u, std::thread::hardware_concurrency())) {}

  void Take(size_t weight) {
    std::unique_lock lock(mu_);
    // A page alone always goes, however large.
    freed_.wait(lock, [&] { return busy_ == 0 || (busy_ < count_ && text_ + weight <= kTextAtOnce); });
    ++busy_;
    text_ += weight;
  }

  void Give(size_t weight) {
    {
      std::lock_guard lock(mu_);
      --busy_;
      text_ -= weight;
    }
    freed_.notify_all();
  }

 private:
  const size_t count_;
  std::mutex mu_;
  std::condition_variable freed_;
  size_t busy_ = 0;
  size_t text_ = 0;
};

// The process's one set of slots, as the workers of a run share the cores.
Slots& ProcessSlots() {
  static Slots slots;
  return slots;
}

}  // namespace

ParseSlot::ParseSlot(size_t textBytes) : weight_(std::min(textBytes, kTextAtOnce)) { ProcessSlots().Take(weight_); }

ParseSlot::~ParseSlot() { ProcessSlots().Give(weight_); }

}  // namespace qv::page

#include "task/slots.h"

#include <utility>

#include "task/cpu_pool.h"

namespace qv::task {

Slots::Slots(CpuPool& pool, size_t count, size_t capacity) : pool_(pool), count_(count), capacity_(capacity) {}

Slots::Held::Held(Held&& other) noexcept
    : slots_(std::exchange(other.slots_, nullptr)), weight_(other.weight_) {}

Slots::Held::~Held() {
  if (slots_ != nullptr) slots_->Give(weight_);
}

size_t Slots::Holders() const {
  std::lock_guard lock(mu_);
  return holders_;
}

size_t Slots::Waiting() const {
  std::lock_guard lock(mu_);
  return waiting_;
}

bool Slots::Ask(TakeAwaiter* asker) {
  std::lock_guard lock(mu_);
  if (head_ == nullptr && Fits(asker->weight_)) {
    ++holders_;
    weight_ += asker->weight_;
    return false;
  }
  if (tail_ != nullptr) tail_->next_ = asker;
  else head_ = asker;
  tail_ = asker;
  ++waiting_;
  return true;
}

void Slots::OnPool(std::coroutine_handle<> task) { pool_.Post(task); }

void Slots::Give(size_t weight) {
  std::lock_guard lock(mu_);
  --holders_;
  weight_ -= weight;
  Grant();
}

bool Slots::Fits(size_t weight) const { return holders_ < count_ && weight <= capacity_ - weight_; }

void Slots::Grant() {
  while (head_ != nullptr && Fits(head_->weight_)) {
    TakeAwaiter* next = head_;
    head_ = next->next_;
    if (head_ == nullptr) tail_ = nullptr;
    --waiting_;
    ++holders_;
    weight_ += next->weight_;
    // Under the lock, so turns reach the pool in the order they were given.
    pool_.Post(next->task_);  // `next` may be gone after this
  }
}

}  // namespace qv::task

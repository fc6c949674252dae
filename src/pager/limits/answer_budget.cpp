/*
 * Counts the bytes answers hold, under one mutex, and decides which transfers may take in more. A
 * transfer asks MayGrow, BudgetCharge reports growth and release, and a refund, a new limit or the
 * end of the past-limit transfer wakes those refused.
 */
#include "pager/limits/answer_budget.h"

#include <algorithm>
#include <utility>

namespace qv::pager {

// Reserves nothing: with a limit of 100 and 99 held it returns true, and a charge of 50 then makes
// 149. The past-limit place, once taken, is kept until Ended, even if room returns.
bool AnswerBudget::MayGrow(const void* transfer) {
  std::lock_guard lock(mu_);
  if (held_ < limit_ || past_limit_ == transfer) return true;
  if (past_limit_ == nullptr) {
    past_limit_ = transfer;
    return true;
  }
  waiting_ = true;
  ++waits_;
  return false;
}

void AnswerBudget::Ended(const void* transfer) {
  std::unique_lock lock(mu_);
  if (past_limit_ != transfer) return;
  past_limit_ = nullptr;
  // Another waiting transfer may now go past the budget.
  if (waiting_) {
    waiting_ = false;
    auto callbacks = on_room_;
    lock.unlock();
    for (auto& wake : callbacks) wake();
  }
}

void AnswerBudget::Charge(size_t bytes) {
  std::lock_guard lock(mu_);
  held_ += bytes;
  peak_ = std::max(peak_, held_);
}

void AnswerBudget::Refund(size_t bytes) {
  std::unique_lock lock(mu_);
  held_ -= std::min(bytes, held_);
  WakeIfRoom(lock);
}

// May return with `lock` released, so callers touch no guarded state afterwards. A woken transfer
// that is refused again sets waiting_ anew.
void AnswerBudget::WakeIfRoom(std::unique_lock<std::mutex>& lock) {
  if (!waiting_ || held_ >= limit_) return;
  waiting_ = false;
  // Called without the lock: a callback may take locks of its own.
  auto callbacks = on_room_;
  lock.unlock();
  for (auto& wake : callbacks) wake();
}

void AnswerBudget::OnRoom(std::function<void()> callback) {
  std::lock_guard lock(mu_);
  on_room_.push_back(std::move(callback));
}

void AnswerBudget::SetLimit(size_t limit) {
  std::unique_lock lock(mu_);
  limit_ = limit;
  peak_ = held_;
  WakeIfRoom(lock);
}

size_t AnswerBudget::Held() const {
  std::lock_guard lock(mu_);
  return held_;
}

size_t AnswerBudget::Peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

uint64_t AnswerBudget::Waits() const {
  std::lock_guard lock(mu_);
  return waits_;
}

BudgetCharge& BudgetCharge::operator=(BudgetCharge&& other) noexcept {
  if (this != &other) {
    // Refunds the share held so far; overwriting bytes_ first would leave it charged for good.
    Clear();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

// Growing from 100 to 250 charges 150; a later call with 200 changes nothing.
void BudgetCharge::GrowTo(size_t size) {
  if (budget_ == nullptr || size <= bytes_) return;
  budget_->Charge(size - bytes_);
  bytes_ = size;
}

void BudgetCharge::Clear() {
  if (budget_ != nullptr && bytes_ > 0) budget_->Refund(bytes_);
  bytes_ = 0;
}

}  // namespace qv::pager

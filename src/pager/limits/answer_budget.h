#pragma once
// The bytes that answers may hold at once, over the whole run: the bodies being
// received and the page texts made from them, until each text is dropped. A transfer
// that would grow past the budget waits (its network thread pauses it) until room
// returns. One transfer at a time may go past it, so that answers that all wait for
// room can never hold the run still.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pager/limits/limits.h"  // kAnswerBudget, kMaxRawBody, kMaxDecodedBody

namespace qv::pager {

class AnswerBudget {
 public:
  explicit AnswerBudget(size_t limit) : limit_(limit) {}
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  // Whether `transfer` may take in more bytes now: while the budget has room, or when
  // it is, or becomes, the one transfer let past it. False means it must wait; the
  // callbacks are then called once room returns.
  bool MayGrow(const void* transfer);
  // `transfer` has ended: it is no longer the one let past the budget.
  void Ended(const void* transfer);

  void Charge(size_t bytes);
  void Refund(size_t bytes);

  // Called from any thread once room returns for transfers that wait: each network
  // thread registers one that wakes it.
  void OnRoom(std::function<void()> callback);

  // Tests shorten it.
  void SetLimit(size_t limit);

  size_t Held() const;
  size_t Peak() const;
  uint64_t Waits() const;  // how often a transfer was told to wait

 private:
  void WakeIfRoom(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mu_;
  size_t limit_;
  size_t held_ = 0;
  size_t peak_ = 0;
  uint64_t waits_ = 0;
  bool waiting_ = false;  // a transfer waits for room
  const void* past_limit_ = nullptr;
  std::vector<std::function<void()>> on_room_;
};

// Bytes charged to a budget, refunded when the charge goes: a page text carries the
// charge for its bytes for as long as it lives.
class BudgetCharge {
 public:
  BudgetCharge() = default;
  explicit BudgetCharge(AnswerBudget* budget) : budget_(budget) {}
  BudgetCharge(BudgetCharge&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) { other.bytes_ = 0; }
  BudgetCharge& operator=(BudgetCharge&& other) noexcept;
  ~BudgetCharge() { Clear(); }

  // Charges the bytes by which the held size has grown to `size`.
  void GrowTo(size_t size);
  void Clear();
  size_t bytes() const { return bytes_; }

 private:
  AnswerBudget* budget_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace qv::pager

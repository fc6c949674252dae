#pragma once
// A channel with no buffer between coroutine senders and one blocking receiver: a
// send completes only when the receiver has taken its value.
//
// Invariants:
// - Values are taken in the order their sends began, one at a time.
// - A sender stays suspended until its value is taken; the receiver then resumes it,
//   on the receiver's thread, before Receive returns. So whatever a sender wrote
//   before its send is seen by the receiver, and the sender's remaining steps (as a
//   rule, none: it ends) run on the receiver's thread.
// - A waiting send holds its value in its own frame: the channel allocates nothing.
#include <condition_variable>
#include <coroutine>
#include <mutex>
#include <utility>

namespace qv::task {

template <class T>
class Rendezvous {
 public:
  Rendezvous() = default;
  Rendezvous(const Rendezvous&) = delete;
  Rendezvous& operator=(const Rendezvous&) = delete;

  class SendAwaiter {
   public:
    SendAwaiter(Rendezvous& ch, T value) : ch_(ch), value_(std::move(value)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> sender) {
      sender_ = sender;
      ch_.Offer(this);  // the receiver may resume us from here on
    }
    void await_resume() const noexcept {}

   private:
    friend class Rendezvous;
    Rendezvous& ch_;
    T value_;
    std::coroutine_handle<> sender_;
    SendAwaiter* next_ = nullptr;
  };

  // co_await ch.Send(v): suspends until the receiver takes `v`.
  SendAwaiter Send(T value) { return SendAwaiter(*this, std::move(value)); }

  // Waits until a sender offers a value, takes it and lets that sender go on.
  T Receive() {
    SendAwaiter* sender;
    {
      std::unique_lock lock(mu_);
      offered_.wait(lock, [&] { return head_ != nullptr; });
      sender = head_;
      head_ = sender->next_;
      if (head_ == nullptr) tail_ = nullptr;
    }
    T value = std::move(sender->value_);
    sender->sender_.resume();  // `sender` may be gone after this
    return value;
  }

 private:
  void Offer(SendAwaiter* s) {
    std::lock_guard lock(mu_);
    if (tail_ != nullptr) tail_->next_ = s;
    else head_ = s;
    tail_ = s;
    // Under the lock: once the last value is taken the channel may go at once.
    offered_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable offered_;
  SendAwaiter* head_ = nullptr;  // the oldest send waiting
  SendAwaiter* tail_ = nullptr;
};

}  // namespace qv::task

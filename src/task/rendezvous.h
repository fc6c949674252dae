#pragma once
// A channel between coroutine senders and one blocking receiver: a send completes only
// when the receiver has taken its value; a value left completes nothing.
//
// Invariants:
// - Values are taken in the order they were offered (a send's when it began), one at
//   a time.
// - A sender stays suspended until its value is taken; the receiver then resumes it,
//   on the receiver's thread, before Receive returns. So whatever a sender wrote
//   before its send is seen by the receiver, and the sender's remaining steps (as a
//   rule, none: it ends) run on the receiver's thread.
// - A value left (Leave) waits in the channel without its task: what the task wrote
//   before it left the value is seen by the receiver that takes it, and the task goes
//   on (as a rule, it ends) at once.
#include <condition_variable>
#include <coroutine>
#include <deque>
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
      ch_.Offer(std::move(value_), sender);  // the receiver may resume us from here on
    }
    void await_resume() const noexcept {}

   private:
    Rendezvous& ch_;
    T value_;
  };

  // co_await ch.Send(v): suspends until the receiver takes `v`.
  SendAwaiter Send(T value) { return SendAwaiter(*this, std::move(value)); }

  // Offers `v` and returns at once: a task that has nothing left to do after its send
  // need not keep its frame while its value waits.
  void Leave(T value) { Offer(std::move(value), {}); }

  // Waits until a value is offered, takes it and lets its sender go on.
  T Receive() {
    Offered taken;
    {
      std::unique_lock lock(mu_);
      offered_.wait(lock, [&] { return !queue_.empty(); });
      taken = std::move(queue_.front());
      queue_.pop_front();
    }
    if (taken.sender) taken.sender.resume();
    return std::move(taken.value);
  }

 private:
  struct Offered {
    T value;
    std::coroutine_handle<> sender;  // none for a value left
  };

  void Offer(T value, std::coroutine_handle<> sender) {
    std::lock_guard lock(mu_);
    queue_.push_back({std::move(value), sender});
    // Under the lock: once the last value is taken the channel may go at once.
    offered_.notify_one();
  }

  std::mutex mu_;
  std::condition_variable offered_;
  std::deque<Offered> queue_;  // the oldest first
};

}  // namespace qv::task

#pragma once
// Turns at work that is bounded beside the pool's threads: at most `count` holders at
// once, whose weights add up to at most `capacity`. A task takes its turn on the pool;
// one that finds none waits holding no thread, and goes on on the pool once the holders
// before it have freed enough.
//
// Invariants:
// - Turns are given in the order they were asked for: a task that waits is never
//   overtaken, so a heavy one is not starved by light ones behind it.
// - A weight over the capacity counts as the capacity: such a holder goes alone.
// - A waiting task is given its turn the moment a holder frees enough for it, inside
//   that holder's release, and is queued on the pool there and then.
// - A waiting task is held in its own frame: the slots allocate nothing.
// - The slots outlive every holder and every waiter.
#include <coroutine>
#include <cstddef>
#include <mutex>

namespace qv::task {

class CpuPool;

class Slots {
 public:
  // `count` at least 1.
  Slots(CpuPool& pool, size_t count, size_t capacity);
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // A turn, freed when it goes.
  class Held {
   public:
    Held(Held&& other) noexcept;
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class Slots;
    Held(Slots& slots, size_t weight) : slots_(&slots), weight_(weight) {}
    Slots* slots_;  // null once moved from
    size_t weight_;
  };

  class TakeAwaiter {
   public:
    bool await_ready() const noexcept { return false; }
    // False, so the task goes on at once, when the turn is free and it may go on here.
    bool await_suspend(std::coroutine_handle<> task) {
      task_ = task;
      if (slots_.Ask(this)) return true;  // queued: the pool may resume us from here on
      if (!onPool_) return false;
      slots_.OnPool(task);
      return true;
    }
    Held await_resume() noexcept { return Held(slots_, weight_); }

   private:
    friend class Slots;
    TakeAwaiter(Slots& slots, size_t weight, bool onPool) : slots_(slots), weight_(weight), onPool_(onPool) {}
    Slots& slots_;
    size_t weight_;
    bool onPool_;
    std::coroutine_handle<> task_;
    TakeAwaiter* next_ = nullptr;
  };

  // co_await slots.Take(weight): a turn of `weight`. A turn free at once goes on on
  // the calling thread, one that came later on a pool thread.
  TakeAwaiter Take(size_t weight) { return TakeAwaiter(*this, Weighed(weight), false); }
  // co_await slots.TakeOnPool(weight): the same, going on on a pool thread either way.
  TakeAwaiter TakeOnPool(size_t weight) { return TakeAwaiter(*this, Weighed(weight), true); }

  // For tests: the holders, and the tasks waiting for a turn, at this moment.
  size_t Holders() const;
  size_t Waiting() const;

 private:
  // Takes the turn when it is free and nobody waits; else queues `asker` and returns
  // true.
  bool Ask(TakeAwaiter* asker);
  void OnPool(std::coroutine_handle<> task);
  size_t Weighed(size_t weight) const { return weight < capacity_ ? weight : capacity_; }
  void Give(size_t weight);
  // Under the lock: whether a turn of `weight` is free.
  bool Fits(size_t weight) const;
  // Under the lock: gives turns to the oldest waiters while they fit.
  void Grant();

  CpuPool& pool_;
  const size_t count_;
  const size_t capacity_;
  mutable std::mutex mu_;  // guards what follows
  size_t holders_ = 0;
  size_t weight_ = 0;  // of the holders together
  TakeAwaiter* head_ = nullptr;  // the oldest waiter
  TakeAwaiter* tail_ = nullptr;
  size_t waiting_ = 0;
};

}  // namespace qv::task

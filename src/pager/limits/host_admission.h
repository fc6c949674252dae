#pragma once
// A request's admission by its host limit, awaited by a coroutine.
#include <coroutine>
#include <string>
#include <utility>

#include "pager/limits/host_limit.h"

namespace qv::pager {

// co_await AdmissionTo(limits, host): goes on at once when the host has room;
// otherwise the coroutine is resumed by the Done() or Multiplexed() that makes room,
// on that call's thread, before that call returns. The caller then owes one Done().
class AdmissionTo final : public HostLimit::Waiter {
 public:
  AdmissionTo(HostLimit& limits, std::string host) : limits_(limits), host_(std::move(host)) {}
  AdmissionTo(const AdmissionTo&) = delete;
  AdmissionTo& operator=(const AdmissionTo&) = delete;

  bool await_ready() const noexcept { return false; }
  // Once Admit has queued this, another thread may resume the coroutine at any
  // moment: nothing of this is touched after it.
  bool await_suspend(std::coroutine_handle<> waiting) {
    waiting_ = waiting;
    return !limits_.Admit(host_, *this);
  }
  void await_resume() const noexcept {}

  void Admitted() override { waiting_.resume(); }

 private:
  HostLimit& limits_;
  std::string host_;
  std::coroutine_handle<> waiting_;
};

}  // namespace qv::pager

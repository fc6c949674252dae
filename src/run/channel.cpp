#include "run/channel.h"

#include <utility>

namespace qv::run {

void Channel::Send(std::string value) {
  std::unique_lock lock(mu_);
  slot_free_.wait(lock, [&] { return !slot_.has_value(); });
  slot_ = std::move(value);
  const uint64_t mine = ++offers_;
  offered_.notify_one();
  taken_.wait(lock, [&] { return takes_ >= mine; });
}

std::string Channel::Receive() {
  std::unique_lock lock(mu_);
  offered_.wait(lock, [&] { return slot_.has_value(); });
  std::string value = std::move(*slot_);
  slot_.reset();
  ++takes_;
  // Wake every sender: the one whose value was taken, and one that may now fill the slot.
  taken_.notify_all();
  slot_free_.notify_one();
  return value;
}

}  // namespace qv::run

#pragma once
// A queue of texts with no buffer: a send returns only once the receiver has taken
// its value.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace qv::run {

class Channel {
 public:
  Channel() = default;
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Waits for a free slot, hands `value` over and waits until it has been taken.
  void Send(std::string value);
  // Waits until a sender offers a value and takes it.
  std::string Receive();

 private:
  std::mutex mu_;
  std::condition_variable slot_free_;  // senders wait for the hand-over slot
  std::condition_variable offered_;    // the receiver waits for a value
  std::condition_variable taken_;      // the sender in the slot waits for the take
  std::optional<std::string> slot_;
  uint64_t offers_ = 0;  // values placed in the slot so far
  uint64_t takes_ = 0;   // values taken so far
};

}  // namespace qv::run

#pragma once
// A host's smoothed answer time and its variation, kept as TCP keeps its round-trip
// time (RFC 6298, section 2), over the time from a request's sending to its answer's
// first byte.
#include <algorithm>
#include <chrono>

namespace qv::pager {

class AnswerTime {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // RFC 6298, sections 2.2 (the first measurement) and 2.3 (each later one, with
  // alpha = 1/8 and beta = 1/4).
  void Add(Duration r) {
    if (!measured_) {
      srtt_ = r;
      rttvar_ = r / 2;
      measured_ = true;
      return;
    }
    Duration delta = srtt_ > r ? srtt_ - r : r - srtt_;
    rttvar_ = rttvar_ - rttvar_ / 4 + delta / 4;
    srtt_ = srtt_ - srtt_ / 8 + r / 8;
  }

  bool Measured() const { return measured_; }

  // SRTT + 4 * RTTVAR (section 2.3, K = 4), and never below `floor` (section 2.4 rounds
  // up to 1 s; an answer on a loopback or LAN is far faster than that). `floor` alone
  // before the first measurement.
  Duration Timeout(Duration floor) const { return measured_ ? std::max(floor, srtt_ + 4 * rttvar_) : floor; }

 private:
  bool measured_ = false;
  Duration srtt_{};
  Duration rttvar_{};
};

}  // namespace qv::pager

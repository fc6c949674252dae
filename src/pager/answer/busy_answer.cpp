#include "pager/answer/busy_answer.h"

#include <curl/curl.h>

#include <algorithm>
#include <string>

#include "base/ascii.h"
#include "pager/answer/ows.h"

namespace qv::pager {

bool ClosesConnection(const std::vector<std::string>& connection) {
  // Connection = #connection-option (RFC 9110, section 7.6.1).
  for (const auto& field : connection) {
    for (std::string_view option : ListElements(field)) {
      if (EqualsIgnoreCase(option, "close")) return true;
    }
  }
  return false;
}

std::optional<std::chrono::seconds> RetryAfter(std::string_view value, std::time_t now) {
  if (value.empty()) return std::nullopt;
  if (AllDigits(value)) {
    // delay-seconds = 1*DIGIT; past the cap the digits need not be read further.
    long long seconds = 0;
    for (char c : value) {
      seconds = seconds * 10 + (c - '0');
      if (seconds > kRetryAfterCap.count()) return kRetryAfterCap;
    }
    return std::chrono::seconds(seconds);
  }
  // HTTP-date (RFC 9110, section 5.6.7) in any of its three forms, which curl's date
  // parser reads with the other forms it knows.
  std::time_t at = curl_getdate(std::string(value).c_str(), nullptr);
  if (at == -1) return std::nullopt;
  if (at <= now) return std::chrono::seconds(0);
  return std::min<std::chrono::seconds>(std::chrono::seconds(at - now), kRetryAfterCap);
}

std::optional<std::chrono::milliseconds> BusyWait(const BusySigns& signs, int resends, std::time_t now) {
  if (signs.status != 503 && signs.status != 429) return std::nullopt;
  if (!signs.retry_after && !(signs.status == 503 && signs.connection_ended)) return std::nullopt;
  if (signs.retry_after) {
    if (auto delay = RetryAfter(*signs.retry_after, now)) return *delay;
  }
  return kBusyBackoff * (1 << std::clamp(resends, 0, 16));
}

}  // namespace qv::pager

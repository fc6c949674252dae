#pragma once
// Answers that say their host is overloaded: 503 (Service Unavailable) and 429 (Too
// Many Requests), RFC 9110, section 15.6.4, and RFC 6585, section 4.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pager/limits/limits.h"  // kRetryAfterCap, kBusyBackoff

namespace qv::pager {

// RFC 9110, section 10.2.3: Retry-After = HTTP-date / delay-seconds. The delay it
// asks for, counted from `now` for a date (a date past gives none); nothing when the
// value is neither.
std::optional<std::chrono::seconds> RetryAfter(std::string_view value, std::time_t now);

// RFC 9112, section 9.6: whether the Connection field values hold the "close" option,
// with which the server says it closes the connection after this answer.
bool ClosesConnection(const std::vector<std::string>& connection);

// An answer's signs of its host's load.
struct BusySigns {
  int status = 0;
  std::optional<std::string> retry_after;  // the first Retry-After value, when given
  // The server closed or reset the connection right after the answer (or within it).
  bool connection_ended = false;
};

// The wait before a request whose answer plainly says its host is overloaded is sent
// again, the `resends`-th time (0 for the first); nothing when it does not say so.
// Plainly: a 503 or 429 with Retry-After (the server asks to come back), or a 503
// whose connection the server ended with it (a proxy's or server's own overload
// page, written as it turns a connection away). A 503 or 429 alone may be a site's
// page like any other, and is left so. The wait is Retry-After's, capped at
// kRetryAfterCap, or else kBusyBackoff doubled for each resend before.
std::optional<std::chrono::milliseconds> BusyWait(const BusySigns& signs, int resends, std::time_t now);

}  // namespace qv::pager

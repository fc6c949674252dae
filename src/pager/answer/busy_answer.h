#pragma once
// Answers that say their host is overloaded: 503 (Service Unavailable) and 429 (Too
// Many Requests), RFC 9110, section 15.6.4, and RFC 6585, section 4.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::pager {

// RFC 9110, section 10.2.3: Retry-After = HTTP-date / delay-seconds. The delay it
// asks for, counted from `now` for a date (a date past gives none), and `cap` at
// most; nothing when the value is neither.
std::optional<std::chrono::seconds> RetryAfter(std::string_view value, std::time_t now, std::chrono::seconds cap);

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


}  // namespace qv::pager

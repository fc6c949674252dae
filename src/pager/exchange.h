#pragma once
// One GET request through the shared client, and the answer that came back.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pager/address/url.h"
#include "pager/transport.h"
#include "pager/limits/answer_budget.h"
#include "task/task.h"

namespace qv::pager {

class SharedClient;

// Our product token; HTTP/2 requests carry "/2.0" in place of "/1.1".
inline constexpr std::string_view kUserAgentHttp1 = "Quorvane/1.1";
inline constexpr std::string_view kUserAgentHttp2 = "Quorvane/2.0";

struct Answer {
  int status = 0;
  std::string location;  // the first "Location" value; empty when none
  std::string body;      // decoded when the answer came gzip-encoded
  BudgetCharge charge;   // the budget's share that `body` holds
  std::string status_line;  // as it came, without its line end: "HTTP/1.1 200 OK"
};

// "Get <address>: <cause>", the address without its password: a request's failure.
Error GetError(const Url& url, const std::string& cause);

// Whether an answer with `status` and `location` leads to another request (or, for
// 301, 302 and 303 without a location, to the missing-location failure).
bool IsRedirect(int status, std::string_view location);

// Sends one GET for `url`, an absolute http or https address, with `referer` unless
// it is empty, through `proxy` when there is one. A failure is returned in its final
// text: "Get <address>: <cause>" before the answer's headers were complete, the
// cause alone when reading the body failed. A redirect's body is not kept. The
// transfer is ended once `deadline` passes.
task::Task<Result<Answer>> Exchange(SharedClient& client, Url url, std::string referer, std::optional<Url> proxy,
                                    std::chrono::steady_clock::time_point deadline, Lane lane = Lane::kAny);

}  // namespace qv::pager

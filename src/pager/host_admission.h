#pragma once
// A request's admission by its host limit, waited for on the calling thread.
#include <string>

#include "pager/host_limit.h"

namespace qv::pager {

// Returns once `limits` lets one more request to `host` go; the caller then owes it
// one Done().
void AwaitAdmission(HostLimit& limits, const std::string& host);

}  // namespace qv::pager

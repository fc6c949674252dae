#pragma once
// Many fetches at once from a thread that is not the client's: for tools, benchmarks
// and tests.
#include <string>
#include <vector>

#include "base/error.h"
#include "pager/transport.h"

namespace qv::pager {

// Fetches every address of `urls` at once and waits for all; the results in order.
std::vector<Result<PageText>> FetchAll(Transport& transport, const std::vector<std::string>& urls);

// One fetch, waited for.
Result<PageText> FetchNow(Transport& transport, const std::string& url);

}  // namespace qv::pager

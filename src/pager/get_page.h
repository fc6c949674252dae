#pragma once
// The one way the program reads the network.
#include <string>

#include "base/error.h"
#include "pager/fetched_page.h"
#include "pager/transport.h"
#include "task/task.h"

namespace qv::pager {

class SharedClient;

// Fetches `url` through `client` and returns the whole body of the last answer of the
// redirect chain (gzip decoded), whatever its status code, with that answer's status
// line. Any number may run at once; the task goes on on a network thread after each
// request.
task::Task<Result<FetchedPage>> GetPage(SharedClient& client, std::string url, Lane lane = Lane::kAny);

}  // namespace qv::pager

#pragma once
// The one way the program reads the network.
#include <memory>
#include <string>

#include "base/error.h"
#include "task/task.h"

namespace qv::pager {

using PageText = std::shared_ptr<const std::string>;

class SharedClient;

// Fetches `url` through `client` and returns the whole body of the last answer of the
// redirect chain (gzip decoded), whatever its status code. Any number may run at once;
// the task goes on on a network thread after each request.
task::Task<Result<PageText>> GetPage(SharedClient& client, std::string url);

}  // namespace qv::pager

#pragma once
// The one way the program reads the network.
#include <memory>
#include <string>

#include "base/error.h"
#include "task/task.h"

namespace qv::pager {

using PageText = std::shared_ptr<const std::string>;

// A fetched page: its text, and the status line of the answer that gave it as it came
// ("HTTP/1.1 200 OK", "HTTP/2 407"), which tells what answered when the text holds
// nothing the run can use.
struct FetchedPage {
  PageText Text;
  std::string StatusLine;
};

class SharedClient;

// Fetches `url` through `client` and returns the whole body of the last answer of the
// redirect chain (gzip decoded), whatever its status code, with that answer's status
// line. Any number may run at once; the task goes on on a network thread after each
// request.
task::Task<Result<FetchedPage>> GetPage(SharedClient& client, std::string url);

}  // namespace qv::pager

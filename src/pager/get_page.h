#pragma once
// The one way the program reads the network.
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::pager {

using PageText = std::shared_ptr<const std::string>;

// Fetches `url` through the shared client and returns the whole body of the last
// answer of the redirect chain (gzip decoded), whatever its status code. Safe to call
// from any number of threads at once.
Result<PageText> GetPage(std::string_view url);

}  // namespace qv::pager

#pragma once
#include <string>

#include "page/page.h"
#include "run/channel.h"

namespace qv::run {

// One post: logs its link, fetches and reads it, registers its record in mainPage's
// SubPages under the link and sends the link on `ch`.
void fetcher(const std::string& url, page::Page& mainPage, Channel& ch);

}  // namespace qv::run

#pragma once
// What a fetch gives: a page's text and the status line that came with it.
#include <memory>
#include <string>

namespace qv::pager {

using PageText = std::shared_ptr<const std::string>;

// A fetched page: its text, and the status line of the answer that gave it as it came
// ("HTTP/1.1 200 OK", "HTTP/2 407"), which tells what answered when the text holds
// nothing the run can use.
struct FetchedPage {
  PageText Text;
  std::string StatusLine;
};

}  // namespace qv::pager

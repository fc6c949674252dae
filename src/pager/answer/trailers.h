#pragma once
// The trailer section after an answer's body (RFC 9110, section 6.5): curl keeps its
// fields and sets no bound of its own, so the client bounds it as curl bounds a
// header block.
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "pager/limits/limits.h"  // kTrailerBytesLimit, kTrailerFieldLimit

namespace qv::pager {

class TrailerBudget {
 public:
  // Counts one line as curl hands it over, its line end and the blank line that ends
  // the section included. An error once the section is over a limit:
  // "response trailers over the client's limit of N bytes" (or "of N fields").
  std::optional<Error> Add(std::string_view line);

 private:
  size_t bytes_ = 0;
  size_t fields_ = 0;
};

}  // namespace qv::pager

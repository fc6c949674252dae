#include "pager/answer/trailers.h"

#include <string>

namespace qv::pager {

std::optional<Error> TrailerBudget::Add(std::string_view line) {
  bytes_ += line.size();
  if (line.find(':') != std::string_view::npos) ++fields_;
  if (bytes_ > kTrailerBytesLimit) {
    return Error{"response trailers over the client's limit of " + std::to_string(kTrailerBytesLimit) + " bytes"};
  }
  if (fields_ > kTrailerFieldLimit) {
    return Error{"response trailers over the client's limit of " + std::to_string(kTrailerFieldLimit) + " fields"};
  }
  return std::nullopt;
}

}  // namespace qv::pager

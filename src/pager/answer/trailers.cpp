#include "pager/answer/trailers.h"

#include <string>

namespace qv::pager {

std::optional<Error> TrailerBudget::Add(std::string_view line) {
  bytes_ += line.size();
  if (line.find(':') != std::string_view::npos) ++fields_;
  if (bytes_ > bytes_limit_) {
    return Error{"response trailers over the client's limit of " + std::to_string(bytes_limit_) + " bytes"};
  }
  if (fields_ > field_limit_) {
    return Error{"response trailers over the client's limit of " + std::to_string(field_limit_) + " fields"};
  }
  return std::nullopt;
}

}  // namespace qv::pager

#include "pager/content_length.h"

#include <algorithm>
#include <string_view>

#include "base/quote.h"
#include "pager/ows.h"

namespace qv::pager {
namespace {

// The decimal value's digits without leading zeros, so that "012" and "12" are one
// value; any other text stands for itself.
std::string_view Value(std::string_view element) {
  bool digits = !element.empty() && std::all_of(element.begin(), element.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!digits) return element;
  size_t first = element.find_first_not_of('0');
  return first == std::string_view::npos ? element.substr(element.size() - 1) : element.substr(first);
}

}  // namespace

std::optional<Error> ConflictingContentLength(const std::vector<std::string>& values) {
  std::optional<std::string_view> first;
  for (std::string_view field : values) {
    for (size_t start = 0; start <= field.size();) {
      size_t comma = std::min(field.find(',', start), field.size());
      std::string_view element = TrimOws(field.substr(start, comma - start));
      start = comma + 1;
      if (element.empty()) continue;  // empty list elements are ignored (RFC 9110, 5.6.1)
      if (!first) {
        first = element;
      } else if (Value(element) != Value(*first)) {
        return Error{"malformed HTTP response: conflicting Content-Length values " + Quote(*first) + " and " +
                     Quote(element)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace qv::pager

#include "pager/answer/content_length.h"

#include <string_view>

#include "base/ascii.h"
#include "base/quote.h"
#include "pager/answer/ows.h"

namespace qv::pager {
namespace {

// The largest length the client holds (curl_off_t), in decimal.
constexpr std::string_view kLargest = "9223372036854775807";

// The decimal value's digits without leading zeros, so that "012" and "12" are one
// value; nothing when `element` is not 1*DIGIT or its value is over kLargest.
std::optional<std::string_view> Value(std::string_view element) {
  if (element.empty() || !AllDigits(element)) return std::nullopt;
  size_t first = element.find_first_not_of('0');
  std::string_view value = first == std::string_view::npos ? element.substr(element.size() - 1) : element.substr(first);
  if (value.size() > kLargest.size() || (value.size() == kLargest.size() && value > kLargest)) return std::nullopt;
  return value;
}

Error Invalid(std::string_view value) {
  return Error{"malformed HTTP response: invalid Content-Length value " + Quote(value)};
}

}  // namespace

std::optional<Error> ContentLengthError(const std::vector<std::string>& values) {
  std::optional<std::string_view> first, first_value;
  for (std::string_view field : values) {
    std::vector<std::string_view> elements = ListElements(field);
    if (elements.empty()) return Invalid(field);
    for (std::string_view element : elements) {
      auto value = Value(element);
      if (!value) return Invalid(element);
      if (!first) {
        first = element;
        first_value = value;
      } else if (*value != *first_value) {
        return Error{"malformed HTTP response: conflicting Content-Length values " + Quote(*first) + " and " +
                     Quote(element)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace qv::pager

#pragma once
// Optional whitespace around HTTP field values and list elements: SP and HTAB
// (RFC 9110, 5.6.3).
#include <algorithm>
#include <string_view>
#include <vector>

#include "base/trim.h"

namespace qv::pager {

inline constexpr std::string_view kOws = " \t";

inline std::string_view TrimOws(std::string_view s) { return Trim(s, kOws, kOws); }

// The elements of a comma-separated list value, without the OWS around them; empty
// elements are no elements (RFC 9110, section 5.6.1).
inline std::vector<std::string_view> ListElements(std::string_view value) {
  std::vector<std::string_view> elements;
  for (size_t start = 0; start <= value.size();) {
    size_t comma = std::min(value.find(',', start), value.size());
    std::string_view element = TrimOws(value.substr(start, comma - start));
    start = comma + 1;
    if (!element.empty()) elements.push_back(element);
  }
  return elements;
}

}  // namespace qv::pager

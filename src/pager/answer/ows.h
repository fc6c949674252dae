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

// The elements of a comma-separated list value, split at the commas outside quoted
// strings (RFC 9110, sections 5.6.1 and 5.6.4), without the OWS around them; empty
// elements are no elements.
inline std::vector<std::string_view> ListElements(std::string_view value) {
  std::vector<std::string_view> elements;
  auto add = [&](std::string_view element) {
    element = TrimOws(element);
    if (!element.empty()) elements.push_back(element);  // empty elements are ignored
  };
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted && c == '\\') {
      ++i;  // quoted-pair
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      add(value.substr(start, i - start));
      start = i + 1;
    }
  }
  add(value.substr(start));
  return elements;
}

}  // namespace qv::pager

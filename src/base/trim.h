#pragma once
#include <string_view>

namespace qv {

// `s` without the run of bytes from `front` at its start and the run of bytes from
// `back` at its end.
constexpr std::string_view Trim(std::string_view s, std::string_view front, std::string_view back) {
  size_t first = s.find_first_not_of(front);
  if (first == std::string_view::npos) return {};
  s.remove_prefix(first);
  size_t last = s.find_last_not_of(back);
  return last == std::string_view::npos ? std::string_view() : s.substr(0, last + 1);
}

}  // namespace qv

#pragma once
// Generated markup for tests and benchmarks of large inputs.
#include <string>
#include <string_view>

namespace qvtest {

// `unit` n times, every "#" in it replaced by the repeat's number (0, 1, ...).
inline std::string Numbered(std::string_view unit, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    for (char c : unit) {
      if (c == '#') s += std::to_string(i);
      else s += c;
    }
  }
  return s;
}

}  // namespace qvtest

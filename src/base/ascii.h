#pragma once
// ASCII case folding: only 'A'-'Z' and 'a'-'z' are related, every other byte (UTF-8
// included) stays as it is, whatever the locale. Names, schemes, header field names and
// the HTML standard's "ASCII case-insensitive" comparisons all mean exactly this.
#include <string>
#include <string_view>

namespace qv {

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Whether every byte of `s` is an ASCII digit "0" to "9" (true for the empty text).
constexpr bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

constexpr bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace qv

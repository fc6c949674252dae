#include "html/escape.h"

#include <array>

namespace qv::html {
namespace {

// Replacement for each byte that needs one; null for every other byte.
constexpr std::array<const char*, 256> MakeEscapes() {
  std::array<const char*, 256> t{};
  t['&'] = "&amp;";
  t['\''] = "&#39;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  t['"'] = "&#34;";
  t['\r'] = "&#13;";
  return t;
}
constexpr std::array<const char*, 256> kEscapes = MakeEscapes();

}  // namespace

void AppendEscapedMarkup(std::string& out, std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p != end; ++p) {
    const char* rep = kEscapes[static_cast<unsigned char>(*p)];
    if (!rep) continue;
    out.append(run, p);
    out += rep;
    run = p + 1;
  }
  out.append(run, end);
}

size_t EscapedMarkupLength(std::string_view s) {
  size_t length = s.size();
  for (const char c : s) {
    if (const char* rep = kEscapes[static_cast<unsigned char>(c)]) length += std::char_traits<char>::length(rep) - 1;
  }
  return length;
}

std::string EscapeMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscapedMarkup(out, s);
  return out;
}

}  // namespace qv::html

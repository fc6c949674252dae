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

std::string EscapeMarkup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscapedMarkup(out, s);
  return out;
}

}  // namespace qv::html

#include "page/stupid_json.h"

#include <cstdint>

#include "html/utf8.h"

namespace qv::page {
namespace {

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `s[i]`, or -1.
int32_t Hex4(std::string_view s, size_t i) {
  if (i + 4 > s.size()) return -1;
  int32_t v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Decodes the escape whose backslash is at `s[i]` into `out`; returns the number of
// bytes it took, or 0 when it is not a valid escape (a lone surrogate included, since
// it has no UTF-8 form).
size_t DecodeJsonEscape(std::string_view s, size_t i, std::string& out) {
  if (i + 1 >= s.size()) return 0;
  switch (s[i + 1]) {
    case '"': out += '"'; return 2;
    case '\\': out += '\\'; return 2;
    case '/': out += '/'; return 2;
    case 'b': out += '\b'; return 2;
    case 'f': out += '\f'; return 2;
    case 'n': out += '\n'; return 2;
    case 'r': out += '\r'; return 2;
    case 't': out += '\t'; return 2;
    case 'u': break;
    default: return 0;
  }
  int32_t cp = Hex4(s, i + 2);
  if (cp < 0) return 0;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return 0;
  if (cp < 0xD800 || cp > 0xDBFF) {
    html::AppendUtf8(out, static_cast<uint32_t>(cp));
    return 6;
  }
  if (i + 8 > s.size() || s[i + 6] != '\\' || s[i + 7] != 'u') return 0;
  int32_t low = Hex4(s, i + 8);
  if (low < 0xDC00 || low > 0xDFFF) return 0;
  html::AppendUtf8(out, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) + (low - 0xDC00));
  return 12;
}

}  // namespace

std::string StupidJson(std::string_view key, std::string_view str) {
  std::string pattern;
  pattern.reserve(key.size() + 3);
  pattern += '"';
  pattern += key;
  pattern += "\":";
  size_t i = str.find(pattern);
  if (i == std::string_view::npos) return {};
  i += pattern.size();
  while (i < str.size() && IsJsonSpace(str[i])) ++i;
  if (i >= str.size() || str[i] != '"') return {};
  ++i;
  std::string out;
  while (i < str.size()) {
    size_t stop = str.find_first_of("\"\\", i);
    if (stop == std::string_view::npos) return {};
    out.append(str, i, stop - i);
    i = stop;
    if (str[i] == '"') return out;
    size_t used = DecodeJsonEscape(str, i, out);
    if (used == 0) {
      // Not an escape: the backslash stays, and the byte after it is read afresh,
      // so a backslash before the closing quote still lets it close.
      out += '\\';
      used = 1;
    }
    i += used;
  }
  return {};
}

}  // namespace qv::page

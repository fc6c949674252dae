#pragma once
// Byte classes of the tokenizer states.
#include <array>
#include <cstdint>

#include "base/ascii.h"

namespace qv::html::tokenizer_chars {

inline bool IsWhitespace(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
inline bool IsUpper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool IsAlpha(int c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
inline bool IsHexDigit(int c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline int HexValue(int c) { return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
inline char ToLower(int c) { return AsciiLower(static_cast<char>(c)); }

// Bytes that end a run that a name or unquoted value state copies in one go.
enum : uint8_t { kEndsTagName = 1, kEndsAttributeName = 2, kEndsUnquotedValue = 4, kEndsDoctypeName = 8 };

constexpr std::array<uint8_t, 256> MakeRunEnds() {
  std::array<uint8_t, 256> t{};
  for (int c : {'\t', '\n', '\f', ' '}) {
    t[c] = kEndsTagName | kEndsAttributeName | kEndsUnquotedValue | kEndsDoctypeName;
  }
  t[0] = kEndsTagName | kEndsAttributeName | kEndsUnquotedValue | kEndsDoctypeName;
  t['>'] = kEndsTagName | kEndsAttributeName | kEndsUnquotedValue | kEndsDoctypeName;
  t['/'] |= kEndsTagName | kEndsAttributeName;
  t['='] |= kEndsAttributeName;
  t['&'] |= kEndsUnquotedValue;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kEndsTagName | kEndsAttributeName | kEndsDoctypeName;
  return t;
}
inline constexpr std::array<uint8_t, 256> kRunEnds = MakeRunEnds();

}  // namespace qv::html::tokenizer_chars

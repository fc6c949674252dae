#pragma once
// Character references: the named table lookup and the numeric replacements.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qv::html {

struct NamedRefMatch {
  size_t length = 0;  // bytes of `text` the name takes, ';' included; 0: no match
  std::string_view replacement;  // UTF-8
  bool ends_with_semicolon = false;
};

// 13.2.5.73 Named character reference state: the longest name in the table
// (13.5 Named character references) that `text` (the bytes after '&') starts with.
// Looks at no more than the longest name's length.
NamedRefMatch MatchNamedReference(std::string_view text);

// 13.2.5.80 Numeric character reference end state: what a numeric reference to
// `code` stands for. U+FFFD for zero, surrogates and values beyond U+10FFFF, the
// windows-1252 reading for 0x80-0x9F where it has one, and the code point itself
// otherwise (noncharacters included).
uint32_t NumericReferenceCodePoint(uint32_t code);

}  // namespace qv::html

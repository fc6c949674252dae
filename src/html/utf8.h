#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::html {

// U+FFFD, which the parser puts in place of U+0000 and of bad references.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Appends the UTF-8 form of `cp` (at most U+10FFFF). A surrogate gets the same
// three-byte form, which is not valid UTF-8: callers that need valid output
// replace surrogates first.
void AppendUtf8(std::string& out, uint32_t cp);

}  // namespace qv::html

#pragma once
#include <string>
#include <string_view>

namespace qv {

// The text in double quotes, with a backslash before '"' and '\', backslash escapes
// for control characters and \xNN for bytes that are not valid UTF-8, so that any
// byte string reads unambiguously in a log line.
std::string Quote(std::string_view s);

// The text with every byte of a control character written as \xNN: C0 (0x00-0x1F),
// DEL, C1 (U+0080-U+009F in UTF-8, and stray bytes 0x80-0x9F outside a valid UTF-8
// sequence), and U+2028 and U+2029. All other bytes stay as they are, so such text
// can neither end a log line nor drive a terminal.
std::string EscapeControls(std::string_view s);

}  // namespace qv

#pragma once
#include <string>
#include <string_view>

namespace qv {

// The text in double quotes, with a backslash before '"' and '\', backslash escapes
// for control characters and \xNN for bytes that are not valid UTF-8, so that any
// byte string reads unambiguously in a log line.
std::string Quote(std::string_view s);

// The text with every C0 control byte (0x00-0x1F) and DEL written as \xNN and all other
// bytes unchanged: such text can neither end a log line nor drive a terminal.
std::string EscapeControls(std::string_view s);

}  // namespace qv

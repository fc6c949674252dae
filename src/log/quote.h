#pragma once
#include <string>
#include <string_view>

namespace qv {

// The text in double quotes, with a backslash before '"' and '\', backslash escapes
// for control characters and \xNN for bytes that are not valid UTF-8, so that any
// byte string reads unambiguously in a log line.
std::string Quote(std::string_view s);

}  // namespace qv

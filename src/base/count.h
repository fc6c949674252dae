#pragma once
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace qv {

// Reads a signed decimal 64-bit integer: an optional sign and one or more ASCII
// digits, nothing else. Failures read
// ParseCount: parsing "<text>": invalid syntax | value out of range
Result<int64_t> ParseCount(std::string_view text);

}  // namespace qv

#pragma once
// Optional whitespace around HTTP field values and list elements: SP and HTAB
// (RFC 9110, 5.6.3).
#include <string_view>

#include "base/trim.h"

namespace qv::pager {

inline constexpr std::string_view kOws = " \t";

inline std::string_view TrimOws(std::string_view s) { return Trim(s, kOws, kOws); }

}  // namespace qv::pager

#pragma once
// The video address in an embed page's raw text, read without building its tree.
#include <string>
#include <string_view>

namespace qv::page {

// The quoted string value that follows the first `"key":` in `str`, JSON escapes
// decoded; empty when there is none.
std::string StupidJson(std::string_view key, std::string_view str);

}  // namespace qv::page

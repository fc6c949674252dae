#pragma once
// Values read out of document nodes: the links of listing entries and the "content"
// of meta elements.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "html/node.h"

namespace qv::page {

// The text between the first `href="` and the next '"'; the error "Not found"
// when there is none.
Result<std::string> ParseHref(std::string_view str);

// ParseHref(html::NodeString(n)), writing no more markup than it needs.
Result<std::string> NodeHref(const html::Node* n);

// A copy of the value of the first attribute of `n` whose key is `key`; none when
// `n` is null or has no such attribute.
std::optional<std::string> GetAttr(const html::Node* n, std::string_view key);

}  // namespace qv::page

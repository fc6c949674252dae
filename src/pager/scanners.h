#pragma once
// Small scanners over markup text and document nodes.
#include <optional>
#include <string>
#include <string_view>

#include "html/node.h"
#include "log/error.h"

namespace qv::pager {

// The text between the first `href="` and the next '"'; the error "Not found"
// when there is none.
Result<std::string> ParseHref(std::string_view str);

// The quoted string value that follows the first `"key":` in `str`, JSON escapes
// decoded; empty when there is none.
std::string StupidJson(std::string_view key, std::string_view str);

// A copy of the value of the first attribute of `n` whose key is `key`; none when
// `n` is null or has no such attribute.
std::optional<std::string> GetAttr(const html::Node* n, std::string_view key);

// The markup of `n` and its subtree.
std::string NodeString(const html::Node* n);

// ParseHref(NodeString(n)), writing no more markup than it needs.
Result<std::string> NodeHref(const html::Node* n);

// Replaces & ' < > " and CR with &amp; &#39; &lt; &gt; &#34; &#13;.
std::string EscapeMarkup(std::string_view s);
void AppendEscapedMarkup(std::string& out, std::string_view s);

}  // namespace qv::pager

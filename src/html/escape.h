#pragma once
// The markup escaping of serialized nodes and of the gallery's fields: the same six
// replacements in text and in attribute values.
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::html {

// Replaces & ' < > " and CR with &amp; &#39; &lt; &gt; &#34; &#13;.
std::string EscapeMarkup(std::string_view s);
void AppendEscapedMarkup(std::string& out, std::string_view s);
// The length of EscapeMarkup(s), without making it.
size_t EscapedMarkupLength(std::string_view s);

}  // namespace qv::html

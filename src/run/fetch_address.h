#pragma once
#include <string>
#include <string_view>

namespace qv::run {

// The address a post link stands for. Links are taken from serialized markup, so the
// six characters of the markup escaping stand in them as &amp; &#39; &lt; &gt; &#34;
// and &#13;; these turn back into their characters, in one pass from the left
// ("&amp;lt;" gives "&lt;"). Nothing else changes.
std::string FetchAddress(std::string_view link);

}  // namespace qv::run

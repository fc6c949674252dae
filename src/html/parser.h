#pragma once
#include <string_view>

#include "html/node.h"

namespace qv::html {

struct ParseOptions {
  bool scripting = true;  // noscript content is raw text when on
};

// Builds the tree by the HTML standard's algorithm, from bytes as they are: no
// character-set detection or conversion. Never fails. The result owns copies of
// everything it needs; `input` may be dropped afterwards.
Document Parse(std::string_view input, ParseOptions options = {});

}  // namespace qv::html

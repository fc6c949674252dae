#pragma once
// Writes a node and its subtree back as markup text.
#include <string>

#include "html/node.h"

namespace qv::html {

// The markup of `n` and its subtree, every attribute value in quotation marks and text
// escaped with AppendEscapedMarkup. Elements are told apart by tag whatever their
// namespace. Writing stops, keeping what was written, at an error node, at a void
// element that has children (inside its start tag) and after a plaintext element's
// children, which no end tag follows.
std::string NodeString(const Node* n);

}  // namespace qv::html

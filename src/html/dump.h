#pragma once
// The tree as text in the conformance suite's format: one "| " line per node,
// two spaces of indent per level, attributes sorted by name under their element.
#include <string>

#include "html/node.h"

namespace qv::html {

// Every node under `root` (a document node), not `root` itself.
std::string DumpTree(const Node* root);

// The number of nodes under `root`, template contents included.
size_t CountNodes(const Node* root);

}  // namespace qv::html

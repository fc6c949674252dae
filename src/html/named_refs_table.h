#pragma once
// The named character references as a trie; the arrays are generated at build time
// from the shared table (gen/make_named_refs.cpp).
#include <cstddef>
#include <cstdint>

namespace qv::html::named_refs {

struct Node {
  uint16_t first_edge;  // children: kEdges[first_edge, first_edge + edge_count)
  uint8_t edge_count;
  uint16_t value_offset;  // replacement text: kValues[value_offset, + value_length)
  uint8_t value_length;  // 0: no reference ends here
};

struct Edge {
  uint8_t byte;
  uint16_t target;
};

extern const size_t kMaxNameLength;
extern const Node kNodes[];
extern const Edge kEdges[];
extern const char kValues[];

}  // namespace qv::html::named_refs

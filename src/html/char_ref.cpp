#include "html/char_ref.h"

#include "html/named_refs_table.h"

namespace qv::html {

NamedRefMatch MatchNamedReference(std::string_view text) {
  using namespace named_refs;
  NamedRefMatch best;
  const Node* node = &kNodes[0];
  size_t limit = text.size() < kMaxNameLength ? text.size() : kMaxNameLength;
  for (size_t i = 0; i < limit; ++i) {
    auto byte = static_cast<uint8_t>(text[i]);
    // Binary search among the node's children, sorted by byte.
    const Edge* lo = kEdges + node->first_edge;
    const Edge* hi = lo + node->edge_count;
    while (lo < hi) {
      const Edge* mid = lo + (hi - lo) / 2;
      if (mid->byte < byte) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo == kEdges + node->first_edge + node->edge_count || lo->byte != byte) break;
    node = &kNodes[lo->target];
    if (node->value_length != 0) {
      best.length = i + 1;
      best.replacement = std::string_view(kValues + node->value_offset, node->value_length);
      best.ends_with_semicolon = byte == ';';
    }
  }
  return best;
}

namespace {

// Code points that 0x80-0x9F stand for in numeric references; 0 keeps the value.
constexpr uint16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

uint32_t NumericReferenceCodePoint(uint32_t code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0xFFFD;
  if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) {
    return kC1Replacements[code - 0x80];
  }
  return code;
}

}  // namespace qv::html

#pragma once
// What every parse of arbitrary markup must give, shared by the fuzz targets that
// parse: no crash, a well-linked tree (parent, child and sibling pointers agree),
// and tree memory and CPU time within a fixed multiple of the input.
#include <time.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"

namespace qvfuzz {

inline void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Arena bytes per input byte. Real pages take about 3; markup that makes a node of
// 64 bytes for every two input bytes (`<p>x`, `<col><td>`) about 36, and the elements
// that reconstructing formatting elements may create one per four bytes (16). The
// constant covers the first blocks and the reconstruction budget's base (256
// elements of 64 bytes).
inline constexpr size_t kArenaPerByte = 64;
inline constexpr size_t kArenaConstant = 256 * 1024;
// CPU time: a linear parse takes a few nanoseconds a byte (under 0.1 us on markup
// made of long attribute lists), up to about 1.4 us under the sanitizers and
// coverage of a fuzz build; a path that is quadratic in the input passes 2 us a
// byte within some kilobytes.
inline constexpr double kSecondsConstant = 0.02;
inline constexpr double kSecondsPerByte = 2e-6;

inline double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline size_t CheckLinks(const qv::html::Node* root) {
  using qv::html::Node;
  using qv::html::NodeType;
  size_t count = 0;
  std::vector<const Node*> todo{root};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    const Node* prev = nullptr;
    for (const Node* c = n->first_child; c; c = c->next_sibling) {
      Check(c->parent == n);
      Check(c->prev_sibling == prev);
      Check(c->type != NodeType::Document);
      if (c->type != NodeType::Element) Check(c->first_child == nullptr);
      if (c->type == NodeType::Text) Check(!c->data().empty());
      prev = c;
      ++count;
      todo.push_back(c);
    }
    Check(n->last_child == prev);
    if (n->template_contents()) {
      Check(n->template_contents()->type == NodeType::Document);
      todo.push_back(n->template_contents());
    }
  }
  return count;
}

// Parses `input` with scripting on and off and checks each tree. `dump`: also write
// the tree out (its text grows with the tree, which may be far larger than the
// input when many elements share long attribute lists).
inline void CheckParse(std::string_view input, bool dump = true) {
  using qv::html::Node;
  using qv::html::NodeType;
  const double limit = kSecondsConstant + kSecondsPerByte * static_cast<double>(input.size());
  for (bool scripting : {true, false}) {
    double start = CpuSeconds();
    qv::html::Document doc = qv::html::Parse(input, {scripting});
    if (CpuSeconds() - start > limit) {
      // A stall of the process (the first allocations, page faults on a busy machine)
      // is not the parser's: it must be over the limit a second time in a row.
      start = CpuSeconds();
      doc = qv::html::Parse(input, {scripting});
      Check(CpuSeconds() - start <= limit);
    }
    Check(doc.BytesReserved() <= kArenaConstant + kArenaPerByte * input.size());
    const Node* root = doc.root();
    Check(root->type == NodeType::Document);
    // The algorithm always makes an html element holding head and body (or frameset).
    const Node* html = root->first_child;
    while (html && html->type != NodeType::Element) html = html->next_sibling;
    Check(html && html->IsElement("html"));
    size_t count = CheckLinks(root);
    Check(count == qv::html::CountNodes(root));
    if (dump) Check(qv::html::DumpTree(root).size() >= count * 3);
  }
}

}  // namespace qvfuzz

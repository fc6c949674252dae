// Parse and dump on arbitrary bytes: nothing may crash, the tree must be well
// linked (parent, child and sibling pointers agree) whatever the markup, and the
// tree's memory and the parse's CPU time stay within a fixed multiple of the input.
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"

namespace {

using qv::html::Node;
using qv::html::NodeType;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Arena bytes per input byte. Real pages take about 3; markup that makes a node of
// 64 bytes for every two input bytes (`<p>x`, `<col><td>`) about 36, and the elements
// that reconstructing formatting elements may create one per four bytes (16). The
// constant covers the first blocks and the reconstruction budget's base (256
// elements of 64 bytes).
constexpr size_t kArenaPerByte = 64;
constexpr size_t kArenaConstant = 256 * 1024;
// CPU time: generous for a sanitizer build (a linear parse takes well under a
// microsecond per byte), far below a quadratic one.
constexpr double kSecondsConstant = 0.5;
constexpr double kSecondsPerByte = 50e-6;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

size_t CheckLinks(const Node* root) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (bool scripting : {true, false}) {
    double start = CpuSeconds();
    qv::html::Document doc = qv::html::Parse(input, {scripting});
    Check(CpuSeconds() - start <= kSecondsConstant + kSecondsPerByte * static_cast<double>(size));
    Check(doc.BytesReserved() <= kArenaConstant + kArenaPerByte * size);
    const Node* root = doc.root();
    Check(root->type == NodeType::Document);
    // The algorithm always makes an html element holding head and body (or frameset).
    const Node* html = root->first_child;
    while (html && html->type != NodeType::Element) html = html->next_sibling;
    Check(html && html->IsElement("html"));
    size_t count = CheckLinks(root);
    Check(count == qv::html::CountNodes(root));
    std::string dump = qv::html::DumpTree(root);
    Check(dump.size() >= count * 3);
  }
  return 0;
}

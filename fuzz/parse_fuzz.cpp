// Parse and dump on arbitrary bytes: nothing may crash, and the tree must be
// well linked (parent, child and sibling pointers agree) whatever the markup.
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
    qv::html::Document doc = qv::html::Parse(input, {scripting});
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

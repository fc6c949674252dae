// A <selectedcontent> inside a <select> mirrors the selected option: when the
// parser closes an option, the option's children are copied into it.
#include <vector>

#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {
namespace {

bool HasAttribute(const Node* n, std::string_view key) {
  for (const Attribute& a : n->attributes()) {
    if (a.ns.empty() && a.key == key) return true;
  }
  return false;
}

// The option a single-choice select shows: the last one marked selected, else
// the first one that is not disabled.
const Node* SelectedOption(const Node* select) {
  const Node* last_selected = nullptr;
  const Node* first_enabled = nullptr;
  for (const Node* n = select->first_child; n; n = NextInPreOrder(n, select)) {
    if (!IsHtml(n, Tag::Option)) continue;
    if (HasAttribute(n, "selected")) last_selected = n;
    if (!first_enabled && !HasAttribute(n, "disabled")) first_enabled = n;
  }
  return last_selected ? last_selected : first_enabled;
}

Node* FirstSelectedContent(const Node* select) {
  for (const Node* n = select->first_child; n; n = NextInPreOrder(n, select)) {
    if (IsHtml(n, Tag::Selectedcontent)) return const_cast<Node*>(n);
  }
  return nullptr;
}

}  // namespace

void TreeBuilder::MaybeCloneSelectedOption(Node* option) {
  if (Topmost(Tag::Selectedcontent) < 0 && !selectedcontent_seen_) return;
  const Node* select = option->parent;
  while (select && !IsHtml(select, Tag::Select)) select = select->parent;
  if (!select || HasAttribute(select, "multiple")) return;
  Node* target = FirstSelectedContent(select);
  if (!target || SelectedOption(select) != option) return;
  FlushText();
  while (Node* c = target->first_child) Document::Remove(c);
  // Copy the option's subtree under `target`, walking without recursion.
  Arena& arena = doc_.arena();
  std::vector<std::pair<const Node*, Node*>> todo;  // source node, copy's parent
  for (const Node* c = option->last_child; c; c = c->prev_sibling) todo.emplace_back(c, target);
  while (!todo.empty()) {
    auto [src, parent] = todo.back();
    todo.pop_back();
    Node* copy = arena.New<Node>();
    copy->type = src->type;
    copy->ns = src->ns;
    copy->tag = src->tag;
    copy->data = src->data;
    copy->attrs = src->attrs;
    copy->attr_count = src->attr_count;
    Document::AppendChild(parent, copy);
    for (const Node* c = src->last_child; c; c = c->prev_sibling) todo.emplace_back(c, copy);
  }
}

}  // namespace qv::html

// A <selectedcontent> inside a <select> mirrors the selected option: when the
// parser closes the option that the select shows, the option's children are
// copied into it. The state per select is kept as elements arrive, so nothing
// here walks the tree.
#include <vector>

#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {
namespace {

bool HasAttribute(const Node* n, std::string_view key) {
  for (const Attribute& a : n->attributes()) {
    if (a.ns_id() == AttrNs::None && a.key() == key) return true;
  }
  return false;
}

}  // namespace

void TreeBuilder::NoteSelectContent(Node* n) {
  int32_t select_index = stack_.Topmost(Tag::Select);
  if (select_index < 0) return;
  Node* select = stack_[select_index];
  SelectState& state = selects_[select];
  if (n->tag == Tag::Option) {
    // The select shows the last option marked selected, else the first enabled one.
    if (HasAttribute(n, "selected")) state.last_selected = n;
    if (!state.first_enabled && !HasAttribute(n, "disabled")) state.first_enabled = n;
  } else if (!state.selectedcontent && !state.selectedcontent_unusable) {
    // One inside an option would have to hold a copy of itself.
    if (stack_.Topmost(Tag::Option) > select_index || HasAttribute(select, "multiple")) {
      state.selectedcontent_unusable = true;
    } else {
      state.selectedcontent = n;
    }
  }
}

void TreeBuilder::MaybeCloneSelectedOption(Node* option) {
  if (selects_.empty()) return;
  int32_t select_index = stack_.Topmost(Tag::Select);
  if (select_index < 0) return;
  auto it = selects_.find(stack_[select_index]);
  if (it == selects_.end()) return;
  const SelectState& state = it->second;
  Node* target = state.selectedcontent;
  Node* shown = state.last_selected ? state.last_selected : state.first_enabled;
  if (!target || shown != option) return;
  FlushText();
  while (Node* c = target->first_child) Document::Remove(c);
  // Copy the option's subtree under `target`, walking without recursion.
  std::vector<std::pair<const Node*, Node*>> todo;  // source node, copy's parent
  for (const Node* c = option->last_child; c; c = c->prev_sibling) todo.emplace_back(c, target);
  while (!todo.empty()) {
    auto [src, parent] = todo.back();
    todo.pop_back();
    Node* copy = doc_.NewNode(src->type, src->ns, src->tag);
    Document::ShareNameAndAttributes(copy, src);
    Document::AppendChild(parent, copy);
    for (const Node* c = src->last_child; c; c = c->prev_sibling) todo.emplace_back(c, copy);
    if (const Node* contents = src->template_contents()) {
      for (const Node* c = contents->last_child; c; c = c->prev_sibling) {
        todo.emplace_back(c, copy->template_contents());
      }
    }
  }
}

}  // namespace qv::html

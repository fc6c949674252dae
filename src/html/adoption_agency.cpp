// The adoption agency algorithm: end tags of formatting elements that are
// misnested with block elements.
#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {

// Returns false when the token should be handled as "any other end tag".
bool TreeBuilder::AdoptionAgency(const Tok& t) {
  Tag subject = t.tag;
  Node* current = Current();
  if (IsHtml(current, subject) && FormattingIndex(current) < 0) {
    Pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    // The last formatting element after the last marker with the subject's name.
    Node* fe = nullptr;
    for (size_t i = formatting_.size(); i-- > 0;) {
      Node* e = formatting_[i];
      if (!e) break;
      if (IsHtml(e, subject)) {
        fe = e;
        break;
      }
    }
    if (!fe) return false;
    if (!fe->open) {
      RemoveFormatting(fe);
      return true;
    }
    int32_t fe_index = IndexOf(fe);
    if (fe_index < stack_.back().boundary[static_cast<int>(Scope::Default)]) return true;
    // Each round walks and rebuilds the stack above the formatting element, so one
    // deep stack and many end tags cost depth times tags: <a>, n <div>, n </a>. Past a
    // per-document budget of such work (adoption_budget_), the round acts as when there
    // is no furthest block (step 4.7): pop up to the formatting element and drop it from
    // the list, work the pushes already paid for.
    size_t height = stack_.size() - static_cast<size_t>(fe_index);
    if (height > adoption_budget_) {
      while (static_cast<int32_t>(stack_.size()) > fe_index) Pop();
      RemoveFormatting(fe);
      return true;
    }
    adoption_budget_ -= height;

    size_t fb_index = 0;
    for (size_t i = static_cast<size_t>(fe_index) + 1; i < stack_.size(); ++i) {
      if (IsSpecial(stack_[i].node)) {
        fb_index = i;
        break;
      }
    }
    if (fb_index == 0) {
      while (static_cast<int32_t>(stack_.size()) > fe_index) Pop();
      RemoveFormatting(fe);
      return true;
    }
    Node* furthest_block = stack_[fb_index].node;
    Node* common_ancestor = stack_[fe_index - 1].node;
    size_t bookmark = static_cast<size_t>(FormattingIndex(fe));

    // The inner loop edits the stack in place; undo the per-tag chains of the
    // entries from the formatting element up, and rebuild them afterwards.
    for (size_t i = stack_.size(); i-- > static_cast<size_t>(fe_index);) Unlink(stack_[i]);

    Node* last_node = furthest_block;
    size_t node_index = fb_index;
    for (int inner = 1;; ++inner) {
      --node_index;
      Node* node = stack_[node_index].node;
      if (node == fe) break;
      int32_t fi = FormattingIndex(node);
      if (inner > 3 && fi >= 0) {
        formatting_.erase(formatting_.begin() + fi);
        node->listed = false;
        if (static_cast<size_t>(fi) < bookmark) --bookmark;
        fi = -1;
      }
      if (fi < 0) {
        node->open = false;
        stack_.erase(stack_.begin() + static_cast<ptrdiff_t>(node_index));
        --fb_index;
        continue;
      }
      Node* clone = CloneElement(node);
      formatting_[fi] = clone;
      node->listed = false;
      SetListed(clone, true);
      node->open = false;
      clone->open = true;
      stack_[node_index].node = clone;
      node = clone;
      if (last_node == furthest_block) bookmark = static_cast<size_t>(fi) + 1;
      Document::AppendChild(node, last_node);
      last_node = node;
    }

    // The stack first, so that foster parenting below sees it whole again.
    Node* replacement = CloneElement(fe);
    fe->open = false;
    stack_.erase(stack_.begin() + fe_index);
    --fb_index;
    stack_.insert(stack_.begin() + static_cast<ptrdiff_t>(fb_index) + 1,
                  OpenElement{replacement, -1, {}});
    RebuildStackFrom(static_cast<size_t>(fe_index));

    InsertAt(AppropriatePlace(common_ancestor), last_node);
    while (Node* child = furthest_block->first_child) Document::AppendChild(replacement, child);
    Document::AppendChild(furthest_block, replacement);

    size_t fe_list = static_cast<size_t>(FormattingIndex(fe));
    formatting_.erase(formatting_.begin() + static_cast<ptrdiff_t>(fe_list));
    fe->listed = false;
    if (fe_list < bookmark) --bookmark;
    if (bookmark > formatting_.size()) bookmark = formatting_.size();
    formatting_.insert(formatting_.begin() + static_cast<ptrdiff_t>(bookmark), replacement);
    SetListed(replacement, true);
  }
  return true;
}

}  // namespace qv::html

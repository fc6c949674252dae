// The adoption agency algorithm (HTML standard 13.2.6.4.7, "in body"): end tags of
// formatting elements that are misnested with block elements.
#include "html/tag_sets.h"
#include "html/tree_builder.h"

namespace qv::html {

// Returns false when the token should be handled as "any other end tag".
bool TreeBuilder::AdoptionAgency(const Tok& t) {
  // 1. Let subject be the token's tag name.
  Tag subject = t.tag;
  // 2. A current node named subject that is not a formatting element is just popped.
  Node* current = Current();
  if (IsHtml(current, subject) && formatting_.IndexOf(current) < 0) {
    Pop();
    return true;
  }
  // 3-4.2. The outer loop runs at most eight times.
  for (int outer = 0; outer < 8; ++outer) {
    // 4.3. The last formatting element named subject after the last marker; without
    // one, act as "any other end tag".
    Node* formatting_element = formatting_.LastAfterMarker(subject);
    if (!formatting_element) return false;
    // 4.4. Not open: drop it from the list.
    if (!stack_.Contains(formatting_element)) {
      formatting_.Remove(formatting_element);
      return true;
    }
    // 4.5. Open but not in scope: an element of the scope's list lies above it.
    int32_t fe_index = stack_.IndexOf(formatting_element);
    if (!stack_.HasInScopeAt(fe_index)) return true;
    // 4.6. Not the current node: a parse error only.

    // Each round walks and edits the stack above the formatting element, so one
    // deep stack and many end tags cost depth times tags: <a>, n <div>, n </a>. Past a
    // per-document budget of such work (adoption_budget_), the round acts as when there
    // is no furthest block (step 4.8): pop up to the formatting element and drop it from
    // the list, work the pushes already paid for.
    size_t height = stack_.size() - static_cast<size_t>(fe_index);
    if (height > adoption_budget_) {
      PopThrough(fe_index);
      formatting_.Remove(formatting_element);
      return true;
    }
    adoption_budget_ -= height;

    // 4.7. The furthest block: the lowest special element above the formatting
    // element.
    size_t fb_index = 0;
    for (size_t i = static_cast<size_t>(fe_index) + 1; i < stack_.size(); ++i) {
      if (IsSpecial(stack_[i])) {
        fb_index = i;
        break;
      }
    }
    // 4.8. Without one, pop through the formatting element and drop it from the list.
    if (fb_index == 0) {
      PopThrough(fe_index);
      formatting_.Remove(formatting_element);
      return true;
    }
    Node* furthest_block = stack_[fb_index];
    // 4.9. The common ancestor: the element right below the formatting element.
    Node* common_ancestor = stack_[static_cast<size_t>(fe_index) - 1];
    // 4.10. The bookmark: the formatting element's place in the list.
    size_t bookmark = static_cast<size_t>(formatting_.IndexOf(formatting_element));

    // 4.11. node and last_node start at the furthest block; node_index follows node
    // down the stack as entries below it are removed or replaced.
    Node* last_node = furthest_block;
    size_t node_index = fb_index;
    // 4.12-4.13. The inner loop.
    for (int inner = 1;; ++inner) {
      // 4.13.2. node: the element below node (or below where it was, once removed).
      --node_index;
      Node* node = stack_[node_index];
      // 4.13.3. Stop at the formatting element.
      if (node == formatting_element) break;
      // 4.13.4. After the third round, a formatting node leaves the list.
      int32_t node_in_list = formatting_.IndexOf(node);
      if (inner > 3 && node_in_list >= 0) {
        formatting_.RemoveAt(static_cast<size_t>(node_in_list));
        if (static_cast<size_t>(node_in_list) < bookmark) --bookmark;
        node_in_list = -1;
      }
      // 4.13.5. A node not in the list leaves the stack.
      if (node_in_list < 0) {
        stack_.RemoveAt(node_index);
        --fb_index;
        continue;
      }
      // 4.13.6. A new element for node's token takes node's place in the list and in
      // the stack.
      Node* clone = CloneElement(node);
      formatting_.Replace(static_cast<size_t>(node_in_list), clone);
      stack_.Replace(node_index, clone);
      node = clone;
      // 4.13.7. The first new element moves the bookmark to just after it.
      if (last_node == furthest_block) bookmark = static_cast<size_t>(node_in_list) + 1;
      // 4.13.8-9. last_node goes into node, and node becomes last_node.
      Document::AppendChild(node, last_node);
      last_node = node;
    }

    // 4.15. A new element for the formatting element's token.
    Node* replacement = CloneElement(formatting_element);
    // 4.19, ahead of 4.14: the formatting element leaves the stack and the new element
    // goes in right above the furthest block. Neither is a table or template, the only
    // entries 4.14's foster parenting reads, so this order gives the same tree, and the
    // stack's bookkeeping is rebuilt once for all of this round's edits.
    stack_.RemoveAt(static_cast<size_t>(fe_index));
    --fb_index;
    stack_.InsertAt(fb_index + 1, replacement);

    // 4.14. last_node goes in the appropriate place, with the common ancestor as the
    // override target.
    InsertAt(AppropriatePlace(common_ancestor), last_node);
    // 4.16-4.17. The furthest block's children move into the new element, which
    // becomes its only child.
    while (Node* child = furthest_block->first_child) Document::AppendChild(replacement, child);
    Document::AppendChild(furthest_block, replacement);

    // 4.18. The formatting element leaves the list, and the new element goes in at the
    // bookmark.
    size_t fe_list = static_cast<size_t>(formatting_.IndexOf(formatting_element));
    formatting_.RemoveAt(fe_list);
    if (fe_list < bookmark) --bookmark;
    if (bookmark > formatting_.size()) bookmark = formatting_.size();
    formatting_.Insert(bookmark, replacement);
  }
  return true;
}

}  // namespace qv::html

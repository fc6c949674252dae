#pragma once
// The stack of open elements (HTML standard 13.2.4.2), with "has an element in
// scope" and "the topmost element of a name" answered in constant time, so that deep
// stacks keep tree construction linear.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/node.h"
#include "html/tag.h"

namespace qv::html {

// The variants of "has an element in scope" (13.2.4.2), each named by the list of
// elements that ends its walk down the stack. The standard's "select scope" went
// with the "in select" insertion mode; a select is looked for in the default scope.
enum class Scope : uint8_t { Default, ListItem, Button, Table, Count };

// An element in the list that ends the walk of "has an element in scope".
bool IsDefaultScopeBoundary(const Node* n);

// Index 0 is the bottom (the html element); the current node is the highest index.
//
// Every element has a key: an HTML element of a known tag, its Tag; an HTML element
// of another name, that name; a foreign element, its lower-case name.
// Invariants, for the entries below settled_ (all of them whenever a query or a push
// or pop runs: edits in the middle leave the entries from the lowest edit up out of
// every chain, and the next such call attaches them again):
// - An element's `open` bit is set exactly while it is on the stack; no element is
//   on it twice.
// - Topmost slot of a key (topmost_ for known HTML tags, named_top_ for the rest): the
//   index of the highest entry with that key, or -1.
// - Entry::prev_same: the index of the next lower entry with the same key, or -1;
//   the entries of one key form one chain from the slot down.
// - Entry::mark[m]: the index of the highest entry at or below this one for which
//   mark m holds, or -1. The marks are the boundaries of each Scope, then "special"
//   (13.2.4.2's special category) and "in the HTML namespace".
// Then "target in scope" is "topmost target >= the current node's boundary mark".
class OpenElementStack {
 public:
  OpenElementStack();

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // The element at `index` from the bottom.
  Node* operator[](size_t index) const { return entries_[index].node; }
  Node* Current() const { return entries_.back().node; }

  void Push(Node* n);
  // Removes the current node and returns it.
  Node* Pop();
  // Pops the element at `index` and every element above it, current node first,
  // calling `after_pop(node)` after each. Does nothing for an index below 0.
  template <class AfterPop>
  void PopThrough(int32_t index, AfterPop&& after_pop) {
    if (index < 0) return;
    while (static_cast<int32_t>(entries_.size()) > index) after_pop(Pop());
  }

  // Edits in the middle, as the adoption agency makes them. The chains and marks of
  // the entries from the lowest edited index up are rebuilt once, when the stack is
  // next read or changed at the top, so a run of edits costs one pass over the stack
  // above the lowest of them.
  void RemoveAt(size_t index);
  // Removes `n` if it is on the stack.
  void Remove(const Node* n);
  // The entry at `index` now holds `n`, which takes the old element's place.
  void Replace(size_t index, Node* n);
  // `n` goes in at `index`; the entries from `index` up move one place higher.
  void InsertAt(size_t index, Node* n);

  // The index of `n`, or -1 when it is not on the stack.
  int32_t IndexOf(const Node* n) const;
  // The highest HTML element `tag` (a known tag), or -1.
  int32_t Topmost(Tag tag) const {
    Settle();
    return topmost_[static_cast<size_t>(tag)];
  }
  // The highest HTML element named `name` of no known tag (`foreign` false), or
  // foreign element whose lower-case name is `name` (`foreign` true); -1 if none.
  int32_t TopmostNamed(bool foreign, std::string_view name) const;
  bool Contains(Tag tag) const { return Topmost(tag) >= 0; }
  bool Contains(const Node* n) const { return n->open; }

  // "Has an element in the specific scope": an HTML element `tag` lies at or above
  // the highest element of the scope's list.
  bool HasInScope(Tag tag, Scope scope = Scope::Default) const {
    Settle();
    int32_t i = topmost_[static_cast<size_t>(tag)];
    return i >= 0 && i >= entries_.back().mark[static_cast<int>(scope)];
  }
  bool HasInScope(std::initializer_list<Tag> tags, Scope scope = Scope::Default) const {
    for (Tag t : tags) {
      if (HasInScope(t, scope)) return true;
    }
    return false;
  }
  // The element at `index` is in scope: no element of the scope's list lies above it
  // (it may be one itself). False for an index below 0.
  bool HasInScopeAt(int32_t index, Scope scope = Scope::Default) const {
    return index >= 0 && index >= TopMark(static_cast<int>(scope));
  }
  // The highest element in the special category, or -1.
  int32_t TopmostSpecial() const { return TopMark(kSpecialMark); }
  // The highest element in the HTML namespace, or -1.
  int32_t TopmostHtml() const { return TopMark(kHtmlMark); }

  // Checks every invariant above against a plain walk of the stack, in time
  // proportional to the stack times the number of tags: for tests.
  bool CheckInvariants() const;

 private:
  static constexpr int kScopes = static_cast<int>(Scope::Count);
  static constexpr int kSpecialMark = kScopes, kHtmlMark = kScopes + 1, kMarks = kScopes + 2;
  struct Entry {
    Node* node;
    int32_t prev_same;
    int32_t mark[kMarks];
  };

  // The marks `n` itself sets, bit m for mark m.
  static uint8_t MarksOf(const Node* n);
  static const std::array<uint8_t, static_cast<size_t>(Tag::Count)>& HtmlMarks();
  int32_t TopMark(int mark) const {
    Settle();
    return entries_.empty() ? -1 : entries_.back().mark[mark];
  }
  int32_t* Slot(const Node* n) const {
    if (n->ns == Namespace::Html && n->tag != Tag::Unknown) {
      return &topmost_[static_cast<size_t>(n->tag)];
    }
    return NamedSlot(n);
  }
  int32_t* NamedSlot(const Node* n) const;
  // The entry for `n` at `index`, linked into its chain, with marks from the entries
  // below it.
  Entry Attached(Node* n, size_t index) const;
  // Takes the entries from `index` up out of their chains, highest first (each is
  // then the head of its chain), ahead of an edit at `index`.
  void Detach(size_t index);
  // Attaches the entries from settled_ up.
  void Settle() const {
    if (settled_ < entries_.size()) SettleSlow();
  }
  void SettleSlow() const;

  // The chains and marks are bookkeeping over the elements, restored lazily by the
  // const queries; the elements themselves change only through the edits above.
  // HtmlMarks(), held so that a push reads it without the first-use check.
  const std::array<uint8_t, static_cast<size_t>(Tag::Count)>* html_marks_;
  mutable std::vector<Entry> entries_;
  mutable std::vector<int32_t> topmost_;
  mutable std::unordered_map<std::string_view, int32_t> named_top_[2];
  // Entries below this index are attached (linked, marks set); those from it up are
  // not.
  mutable size_t settled_ = 0;
};

}  // namespace qv::html

// The stack of open elements: chains of equal keys and per-entry marks kept up to
// date on push and pop, and rebuilt above the lowest edit in the middle.
#include "html/open_elements.h"

#include <array>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "html/tag_sets.h"

namespace qv::html {
namespace {

// Foreign elements are matched by their lower-case name.
std::string_view ForeignKey(const Node* n) {
  if (n->tag != Tag::Unknown) return TagName(n->tag);
  return LowerCaseSvgTagName(n->data());
}

}  // namespace

bool IsDefaultScopeBoundary(const Node* n) {
  switch (n->ns) {
    case Namespace::Html:
      return TagFlags(n->tag) & kDefaultScopeTag;
    case Namespace::MathMl:
      return TagIn(n->tag,
                   {Tag::Mi, Tag::Mo, Tag::Mn, Tag::Ms, Tag::Mtext, Tag::AnnotationXml});
    case Namespace::Svg:
      return TagIn(n->tag, {Tag::ForeignObject, Tag::Desc, Tag::Title});
  }
  return false;
}

OpenElementStack::OpenElementStack()
    : html_marks_(&HtmlMarks()), topmost_(static_cast<size_t>(Tag::Count), -1) {
  entries_.reserve(64);
}

uint8_t OpenElementStack::MarksOf(const Node* n) {
  bool html = n->ns == Namespace::Html;
  bool def = IsDefaultScopeBoundary(n);
  auto bit = [](int mark, bool on) { return static_cast<uint8_t>(on ? 1u << mark : 0u); };
  return bit(static_cast<int>(Scope::Default), def) |
         bit(static_cast<int>(Scope::ListItem),
             def || (html && (n->tag == Tag::Ol || n->tag == Tag::Ul))) |
         bit(static_cast<int>(Scope::Button), def || (html && n->tag == Tag::Button)) |
         bit(static_cast<int>(Scope::Table),
             html && (n->tag == Tag::Html || n->tag == Tag::Table || n->tag == Tag::Template)) |
         bit(kSpecialMark, IsSpecial(n)) | bit(kHtmlMark, html);
}

namespace {

using MarkTable = std::array<uint8_t, static_cast<size_t>(Tag::Count)>;

MarkTable BuildHtmlMarks(uint8_t (*marks_of)(const Node*)) {
  MarkTable table{};
  for (size_t t = 0; t < table.size(); ++t) {
    Node n;
    n.tag = static_cast<Tag>(t);
    table[t] = marks_of(&n);
  }
  return table;
}

}  // namespace

// The marks of every HTML element, by tag: a push reads them in one load. Made on
// first use, so that a parse during another file's static initialisation sees it.
const std::array<uint8_t, static_cast<size_t>(Tag::Count)>& OpenElementStack::HtmlMarks() {
  static const MarkTable table = BuildHtmlMarks(&OpenElementStack::MarksOf);
  return table;
}

int32_t* OpenElementStack::NamedSlot(const Node* n) const {
  bool foreign = n->ns != Namespace::Html;
  std::string_view key = foreign ? ForeignKey(n) : n->data();
  return &named_top_[foreign].try_emplace(key, -1).first->second;
}

OpenElementStack::Entry OpenElementStack::Attached(Node* n, size_t index) const {
  Entry e;
  e.node = n;
  int32_t i = static_cast<int32_t>(index);
  int32_t* slot = Slot(n);
  e.prev_same = *slot;
  *slot = i;
  uint8_t marks = n->ns == Namespace::Html ? (*html_marks_)[static_cast<size_t>(n->tag)] : MarksOf(n);
  if (index == 0) {
    for (int m = 0; m < kMarks; ++m) e.mark[m] = (marks >> m) & 1 ? i : -1;
  } else {
    const Entry& below = entries_[index - 1];
    for (int m = 0; m < kMarks; ++m) e.mark[m] = (marks >> m) & 1 ? i : below.mark[m];
  }
  return e;
}

void OpenElementStack::Detach(size_t index) {
  for (size_t i = settled_; i-- > index;) *Slot(entries_[i].node) = entries_[i].prev_same;
  if (index < settled_) settled_ = index;
}

void OpenElementStack::SettleSlow() const {
  for (; settled_ < entries_.size(); ++settled_) {
    entries_[settled_] = Attached(entries_[settled_].node, settled_);
  }
}

void OpenElementStack::Push(Node* n) {
  Settle();
  entries_.push_back(Attached(n, entries_.size()));
  settled_ = entries_.size();
  n->open = true;
}

Node* OpenElementStack::Pop() {
  Settle();
  const Entry& e = entries_.back();
  Node* n = e.node;
  *Slot(n) = e.prev_same;
  n->open = false;
  entries_.pop_back();
  settled_ = entries_.size();
  return n;
}

void OpenElementStack::RemoveAt(size_t index) {
  Detach(index);
  entries_[index].node->open = false;
  entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(index));
}

void OpenElementStack::Remove(const Node* n) {
  int32_t i = IndexOf(n);
  if (i >= 0) RemoveAt(static_cast<size_t>(i));
}

void OpenElementStack::Replace(size_t index, Node* n) {
  Detach(index);
  entries_[index].node->open = false;
  entries_[index].node = n;
  n->open = true;
}

void OpenElementStack::InsertAt(size_t index, Node* n) {
  Detach(index);
  entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(index), Entry{n, -1, {}});
  n->open = true;
}

int32_t OpenElementStack::IndexOf(const Node* n) const {
  if (!n->open) return -1;
  for (size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].node == n) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t OpenElementStack::TopmostNamed(bool foreign, std::string_view name) const {
  Settle();
  auto it = named_top_[foreign].find(name);
  return it == named_top_[foreign].end() ? -1 : it->second;
}

bool OpenElementStack::CheckInvariants() const {
  Settle();
  // The key of an element, spelled out: kind, then tag or name.
  auto key_of = [](const Node* n) -> std::pair<int, std::string> {
    if (n->ns == Namespace::Html && n->tag != Tag::Unknown) {
      return {0, std::string(TagName(n->tag))};
    }
    if (n->ns == Namespace::Html) return {1, std::string(n->data())};
    return {2, std::string(ForeignKey(n))};
  };
  std::unordered_set<const Node*> seen;
  std::map<std::pair<int, std::string>, int32_t> highest;
  int32_t last_mark[kMarks];
  for (int32_t& m : last_mark) m = -1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    int32_t index = static_cast<int32_t>(i);
    if (!e.node->open || !seen.insert(e.node).second) return false;
    auto key = key_of(e.node);
    auto it = highest.find(key);
    if (e.prev_same != (it == highest.end() ? -1 : it->second)) return false;
    highest[key] = index;
    uint8_t marks = MarksOf(e.node);
    for (int m = 0; m < kMarks; ++m) {
      if ((marks >> m) & 1) last_mark[m] = index;
      if (e.mark[m] != last_mark[m]) return false;
    }
  }
  for (size_t t = 0; t < topmost_.size(); ++t) {
    auto it = highest.find({0, std::string(TagName(static_cast<Tag>(t)))});
    int32_t want = it == highest.end() || t == static_cast<size_t>(Tag::Unknown) ? -1 : it->second;
    if (topmost_[t] != want) return false;
  }
  for (int foreign = 0; foreign < 2; ++foreign) {
    for (const auto& [name, top] : named_top_[foreign]) {
      auto it = highest.find({foreign + 1, std::string(name)});
      if (top != (it == highest.end() ? -1 : it->second)) return false;
    }
  }
  for (const auto& [key, top] : highest) {
    if (key.first == 0) continue;
    if (TopmostNamed(key.first == 2, key.second) != top) return false;
  }
  return true;
}

}  // namespace qv::html

#include "css/compound.h"

namespace qv::css::detail {

namespace {

using html::Node;

bool IsClassSeparator(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether the whitespace-separated list holds `name` as a whole piece.
bool ClassListHas(std::string_view list, std::string_view name) {
  for (size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    size_t end = at + name.size();
    if ((at == 0 || IsClassSeparator(list[at - 1])) &&
        (end == list.size() || IsClassSeparator(list[end])))
      return true;
  }
  return false;
}

// Any entry of a repeated attribute may satisfy the test.
bool Passes(const Test& t, const Node* n) {
  std::string_view key = n->ns == html::Namespace::Html ? t.key_html : t.key_other;
  for (const auto& a : n->attributes()) {
    if (a.ns_id() != html::AttrNs::None || a.key() != key) continue;
    switch (t.kind) {
      case Test::Kind::Has: return true;
      case Test::Kind::Id:
      case Test::Kind::Equals:
        if (a.value() == t.value) return true;
        break;
      case Test::Kind::Class:
        if (ClassListHas(a.value(), t.value)) return true;
        break;
    }
  }
  return false;
}

bool PassesAll(const Compound& c, const Node* n) {
  for (const Test& t : c.tests)
    if (!Passes(t, n)) return false;
  return true;
}

}  // namespace

bool TestMemo::Passes(size_t index, const Compound& c, const Node* n) {
  if (c.tests.empty() || n->attributes().size() < kFrom) return PassesAll(c, n);
  Key key{n->attributes().data(), index, n->ns == html::Namespace::Html};
  auto it = answers_.find(key);
  if (it == answers_.end()) it = answers_.emplace(key, PassesAll(c, n)).first;
  return it->second;
}

bool MatchesCompound(size_t index, const Compound& c, const Node* n, TestMemo& memo) {
  if (n->type != html::NodeType::Element) return false;
  if (!c.any_type && n->data() != (n->ns == html::Namespace::Html ? c.type_html : c.type_other))
    return false;
  return memo.Passes(index, c, n);
}

}  // namespace qv::css::detail

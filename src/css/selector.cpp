// Matching walks the tree top-down once and carries, for every element on the
// path from the top, two bit sets over the compounds of the selector list: the
// compounds the element itself matches together with everything to their left
// (M), and the union of M over its proper ancestors (A). An element matches
// compound k when k is the first of its complex selector, or when bit k-1 is set
// in the parent's M (child combinator) or in A (descendant combinator). So every
// element costs one pass over the compounds, however deep the tree.
#include "css/selector.h"

#include <algorithm>
#include <cstdint>

#include "css/compound.h"

namespace qv::css {

using detail::Combinator;
using detail::Compound;
using html::Node;
using html::NodeType;

namespace {

struct Program {
  std::vector<Compound> compounds;
  size_t words = 0;  // 64-bit words per bit set
};

constexpr bool Bit(const uint64_t* set, size_t k) { return (set[k / 64] >> (k % 64)) & 1; }

// One element's entry on the path: A (ancestors' matches) then M (own matches),
// `words` each.
class PathStates {
 public:
  explicit PathStates(const Program& c) : c_(c) {}

  // Sets the entry at `depth` for `n`, whose parent's entry is at depth-1 (or
  // none, for depth 0). Returns whether `n` matches the whole list.
  bool Enter(size_t depth, const Node* n) {
    size_t w = c_.words;
    if (bits_.size() < (depth + 1) * 2 * w) bits_.resize((depth + 1) * 2 * w * 2);
    uint64_t* a = &bits_[depth * 2 * w];
    uint64_t* m = a + w;
    const uint64_t* parent_m = depth ? a - w : nullptr;
    for (size_t i = 0; i < w; ++i) {
      a[i] = depth ? (a - 2 * w)[i] | parent_m[i] : 0;
      m[i] = 0;
    }
    if (n->type != NodeType::Element) return false;
    bool matched = false;
    for (size_t k = 0; k < c_.compounds.size(); ++k) {
      const Compound& c = c_.compounds[k];
      bool reachable = c.combinator == Combinator::None ||
                       (c.combinator == Combinator::Descendant && Bit(a, k - 1)) ||
                       (c.combinator == Combinator::Child && parent_m && Bit(parent_m, k - 1));
      if (!reachable || !detail::MatchesCompound(k, c, n, memo_)) continue;
      m[k / 64] |= uint64_t{1} << (k % 64);
      matched = matched || c.last;
    }
    return matched;
  }

 private:
  const Program& c_;
  std::vector<uint64_t> bits_;
  detail::TestMemo memo_;
};

// Fills the path entries from the top of `n`'s tree down to `n`; returns n's depth
// and whether it matches.
std::pair<size_t, bool> EnterPath(PathStates& states, const Node* n) {
  std::vector<const Node*> path;
  for (const Node* p = n; p; p = p->parent) path.push_back(p);
  std::reverse(path.begin(), path.end());
  bool matched = false;
  for (size_t d = 0; d < path.size(); ++d) matched = states.Enter(d, path[d]);
  return {path.size() - 1, matched};
}

// Calls `found` with each matching element under `root` in document order until it
// returns false.
template <class Found>
void Walk(const Program& c, const Node* root, Found found) {
  PathStates states(c);
  size_t depth = EnterPath(states, root).first;
  const Node* n = root->first_child;
  ++depth;
  while (n) {
    // A leaf that is no element matches nothing and passes nothing down.
    bool visit = n->type == NodeType::Element || n->first_child;
    if (visit && states.Enter(depth, n) && !found(n)) return;
    if (n->first_child) {
      n = n->first_child;
      ++depth;
      continue;
    }
    while (n != root && !n->next_sibling) {
      n = n->parent;
      --depth;
    }
    if (n == root) return;
    n = n->next_sibling;
  }
}

}  // namespace

struct Selector::Compiled : Program {};

Result<Selector> Selector::Compile(std::string_view text) {
  auto compounds = detail::ParseSelectorList(text);
  if (!compounds) return compounds.error();
  auto c = std::make_unique<Compiled>();
  c->compounds = std::move(compounds).value();
  c->words = (c->compounds.size() + 63) / 64;
  return Selector(std::move(c));
}

std::vector<const Node*> Selector::MatchAll(const Node* root) const {
  std::vector<const Node*> out;
  Walk(*c_, root, [&](const Node* n) {
    out.push_back(n);
    return true;
  });
  return out;
}

const Node* Selector::MatchFirst(const Node* root) const {
  const Node* first = nullptr;
  Walk(*c_, root, [&](const Node* n) {
    first = n;
    return false;
  });
  return first;
}

bool Selector::Matches(const Node* element) const {
  PathStates states(*c_);
  return EnterPath(states, element).second;
}

Selector::Selector(std::unique_ptr<Compiled> c) : c_(std::move(c)) {}
Selector::~Selector() = default;
Selector::Selector(Selector&&) noexcept = default;
Selector& Selector::operator=(Selector&&) noexcept = default;

}  // namespace qv::css

// The list of active formatting elements and its Noah's Ark buckets.
#include "html/active_formatting.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "html/tag_sets.h"

namespace qv::html {
namespace {

// One attribute's share of an element's fingerprint: a sum of these does not
// depend on the attributes' order.
uint64_t AttributeHash(const Attribute& a) {
  std::hash<std::string_view> h;
  return (h(a.key()) * 0x9E3779B97F4A7C15ull) ^ h(a.value()) ^
         (static_cast<uint64_t>(a.ns_id()) << 1);
}

bool SameAttribute(const Attribute& x, const Attribute& y) {
  return x.ns_id() == y.ns_id() && x.key() == y.key() && x.value() == y.value();
}

bool Before(const Attribute& x, const Attribute& y) {
  return std::tuple(x.ns_id(), x.key(), x.value()) < std::tuple(y.ns_id(), y.key(), y.value());
}

}  // namespace

bool ActiveFormattingList::SameElement(const Node* a, const Node* b) const {
  return a->ns == b->ns && a->data() == b->data() &&
         SameAttributes(a->attributes(), b->attributes());
}

// Same attributes, in any order, each as often (the Noah's Ark comparison), in time
// linear in their number once each array is sorted.
bool ActiveFormattingList::SameAttributes(std::span<const Attribute> a,
                                          std::span<const Attribute> b) const {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;  // copies of one element share their array
  // Tags written alike list their attributes alike.
  if (std::equal(a.begin(), a.end(), b.begin(), SameAttribute)) return true;
  const std::vector<uint32_t>& x = SortedOrder(a);
  const std::vector<uint32_t>& y = SortedOrder(b);
  for (size_t i = 0; i < x.size(); ++i) {
    if (!SameAttribute(a[x[i]], b[y[i]])) return false;
  }
  return true;
}

const std::vector<uint32_t>& ActiveFormattingList::SortedOrder(
    std::span<const Attribute> attrs) const {
  auto [it, added] = sorted_orders_.try_emplace(attrs.data());
  if (added) {
    std::vector<uint32_t>& order = it->second;
    order.resize(attrs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [&](uint32_t x, uint32_t y) { return Before(attrs[x], attrs[y]); });
  }
  return it->second;
}

// Equal for Noah's Ark: same name, namespace and attributes, in any order. The
// attributes' part is worked out once per array: the copies that reconstruction and
// the adoption agency make share their original's, however many attributes it has.
uint64_t ActiveFormattingList::Fingerprint(const Node* n) const {
  std::span<const Attribute> attrs = n->attributes();
  uint64_t sum = 0;
  if (attrs.size() < kSharedFingerprintFrom) {
    for (const Attribute& a : attrs) sum += AttributeHash(a);
  } else {
    auto [it, added] = attribute_sums_.try_emplace(attrs.data(), 0);
    if (added) {
      for (const Attribute& a : attrs) it->second += AttributeHash(a);
    }
    sum = it->second;
  }
  std::hash<std::string_view> h;
  return h(n->data()) * 31 + static_cast<uint64_t>(n->ns) + sum * 0xC2B2AE3D27D4EB4Full;
}

void ActiveFormattingList::List(Node* n) {
  n->listed = true;
  ark_[{Fingerprint(n), depth_}].push_back(n);
}

void ActiveFormattingList::Push(Node* n) {
  // Noah's Ark: the bucket holds the elements equal to `n` after the last marker
  // (and some no longer listed, dropped here), so the list is walked only to find
  // the earliest of three.
  std::vector<Node*>& bucket = ark_[{Fingerprint(n), depth_}];
  std::vector<const Node*> equal;  // at most three, by the invariant
  size_t kept = 0;
  for (Node* e : bucket) {
    if (!e->listed) continue;
    bucket[kept++] = e;
    if (SameElement(e, n)) equal.push_back(e);
  }
  bucket.resize(kept);
  if (equal.size() >= 3) {
    // Elements are told apart by address here: comparing their attributes again
    // would cost their length for every entry passed.
    size_t seen = 0;
    for (size_t i = entries_.size(); i-- > 0;) {
      Node* e = entries_[i];
      if (!e) break;
      if (std::find(equal.begin(), equal.end(), e) != equal.end() && ++seen == equal.size()) {
        RemoveAt(i);
        break;
      }
    }
  }
  entries_.push_back(n);
  n->listed = true;
  bucket.push_back(n);
}

void ActiveFormattingList::InsertMarker() {
  entries_.push_back(nullptr);
  ++depth_;
}

void ActiveFormattingList::ClearToLastMarker() {
  while (!entries_.empty()) {
    Node* e = entries_.back();
    entries_.pop_back();
    if (!e) {
      --depth_;
      return;
    }
    e->listed = false;
  }
}

Node* ActiveFormattingList::LastAfterMarker(Tag tag) const {
  for (size_t i = entries_.size(); i-- > 0;) {
    Node* e = entries_[i];
    if (!e) return nullptr;
    if (IsHtml(e, tag)) return e;
  }
  return nullptr;
}

int32_t ActiveFormattingList::IndexOf(const Node* n) const {
  if (!n->listed) return -1;
  for (size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i] == n) return static_cast<int32_t>(i);
  }
  return -1;
}

void ActiveFormattingList::RemoveAt(size_t index) {
  entries_[index]->listed = false;
  entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(index));
}

void ActiveFormattingList::Remove(Node* n) {
  int32_t i = IndexOf(n);
  if (i >= 0) RemoveAt(static_cast<size_t>(i));
}

void ActiveFormattingList::Replace(size_t index, Node* n) {
  entries_[index]->listed = false;
  entries_[index] = n;
  List(n);
}

void ActiveFormattingList::Insert(size_t index, Node* n) {
  entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(index), n);
  List(n);
}

bool ActiveFormattingList::CheckInvariants() const {
  std::unordered_set<const Node*> seen;
  uint32_t markers = 0;
  size_t after_last_marker = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Node* e = entries_[i];
    if (!e) {
      ++markers;
      after_last_marker = i + 1;
      continue;
    }
    if (!e->listed || !seen.insert(e).second) return false;
    auto it = ark_.find({Fingerprint(e), markers});
    if (it == ark_.end()) return false;
    if (std::find(it->second.begin(), it->second.end(), e) == it->second.end()) return false;
  }
  if (markers != depth_) return false;
  for (size_t i = after_last_marker; i < entries_.size(); ++i) {
    size_t equal = 0;
    for (size_t j = after_last_marker; j < entries_.size(); ++j) {
      if (SameElement(entries_[i], entries_[j])) ++equal;
    }
    if (equal > 3) return false;
  }
  // Nothing outside the list has its bit set while still in a bucket.
  for (const auto& [key, bucket] : ark_) {
    for (const Node* e : bucket) {
      if (e->listed && !seen.contains(e)) return false;
    }
  }
  return true;
}

}  // namespace qv::html

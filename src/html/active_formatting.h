#pragma once
// The list of active formatting elements (HTML standard 13.2.4.3): formatting
// elements and markers, oldest first, with the Noah's Ark clause answered from
// buckets of equal elements instead of a walk of the list.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "html/node.h"
#include "html/tag.h"

namespace qv::html {

// Entries are elements, or markers (null). Invariants:
// - An element is in the list at most once, and its `listed` bit is set exactly while
//   it is.
// - depth_ is the number of markers in the list.
// - Noah's Ark: after the last marker no four elements are equal (same tag name,
//   namespace and attributes, the attributes in any order, each as often).
// - Every listed element is in the bucket ark_[{its fingerprint, the number of
//   markers before it}]. A bucket may also hold elements no longer listed; they are
//   dropped when Push next reads it.
// Replace and Insert put elements after the last marker only (where the adoption
// agency and reconstruction put them), which keeps the bucket invariant.
class ActiveFormattingList {
 public:
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  // The entry at `index`, oldest first; null for a marker.
  Node* operator[](size_t index) const { return entries_[index]; }

  // "Push onto the list of active formatting elements": with the Noah's Ark clause,
  // the earliest of three elements equal to `n` after the last marker leaves first.
  void Push(Node* n);
  void InsertMarker();
  // "Clear the list of active formatting elements up to the last marker".
  void ClearToLastMarker();

  // The last HTML element `tag` between the end of the list and the last marker (or
  // the start of the list), or null.
  Node* LastAfterMarker(Tag tag) const;
  // The index of `n`, or -1 when it is not in the list.
  int32_t IndexOf(const Node* n) const;
  void RemoveAt(size_t index);
  // Removes `n` if it is in the list.
  void Remove(Node* n);
  // The entry at `index` (an element after the last marker) now holds `n`.
  void Replace(size_t index, Node* n);
  // `n` goes in at `index` (a bookmark after the last marker), without the Noah's
  // Ark clause; the entries from `index` up move one place later.
  void Insert(size_t index, Node* n);

  // Checks every invariant above against a plain walk of the list: for tests.
  bool CheckInvariants() const;

 private:
  // A fingerprint of an element plus the number of markers before it.
  struct ArkKey {
    uint64_t fingerprint;
    uint32_t depth;
    bool operator==(const ArkKey&) const = default;
  };
  struct ArkKeyHash {
    size_t operator()(const ArkKey& k) const { return k.fingerprint * 31 + k.depth; }
  };
  // Sets `n`'s bit and files it in its bucket.
  void List(Node* n);
  // Hashes name, namespace and attributes (in any order) of `n`.
  uint64_t Fingerprint(const Node* n) const;
  // Equal for the Noah's Ark clause.
  bool SameElement(const Node* a, const Node* b) const;
  bool SameAttributes(std::span<const Attribute> a, std::span<const Attribute> b) const;
  // The indexes of `attrs` in sorted order, kept per array.
  const std::vector<uint32_t>& SortedOrder(std::span<const Attribute> attrs) const;

  // Attribute arrays this long have their fingerprint share kept in attribute_sums_.
  static constexpr size_t kSharedFingerprintFrom = 8;

  std::vector<Node*> entries_;
  uint32_t depth_ = 0;
  std::unordered_map<ArkKey, std::vector<Node*>, ArkKeyHash> ark_;
  // The attributes' share of the fingerprint, per long attribute array.
  mutable std::unordered_map<const Attribute*, uint64_t> attribute_sums_;
  mutable std::unordered_map<const Attribute*, std::vector<uint32_t>> sorted_orders_;
};

}  // namespace qv::html

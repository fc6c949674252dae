// The list of active formatting elements: the Noah's Ark clause, markers, removal,
// replacement and insertion at a bookmark, against a plain vector.
#include "html/active_formatting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "html/tag_sets.h"

namespace qv::html {
namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Equal as the Noah's Ark clause means it: name, namespace, attributes in any order.
bool Equal(const Node* a, const Node* b) {
  auto sorted = [](const Node* n) {
    std::vector<std::pair<std::string_view, std::string_view>> v;
    for (const Attribute& x : n->attributes()) v.emplace_back(x.key(), x.value());
    std::sort(v.begin(), v.end());
    return v;
  };
  return a->ns == b->ns && a->data() == b->data() && sorted(a) == sorted(b);
}

// The model: the list as a vector (null for a marker), Push written from the
// standard's words.
struct Model {
  std::vector<Node*> entries;

  size_t LastMarkerEnd() const {
    for (size_t i = entries.size(); i-- > 0;) {
      if (!entries[i]) return i + 1;
    }
    return 0;
  }
  void Push(Node* n) {
    std::vector<size_t> equal;
    for (size_t i = LastMarkerEnd(); i < entries.size(); ++i) {
      if (Equal(entries[i], n)) equal.push_back(i);
    }
    if (equal.size() >= 3) entries.erase(entries.begin() + static_cast<ptrdiff_t>(equal[0]));
    entries.push_back(n);
  }
  void ClearToLastMarker() {
    size_t end = LastMarkerEnd();
    entries.resize(end == 0 ? 0 : end - 1);
  }
  Node* LastAfterMarker(Tag tag) const {
    for (size_t i = entries.size(); i-- > LastMarkerEnd();) {
      if (IsHtml(entries[i], tag)) return entries[i];
    }
    return nullptr;
  }
};

class ActiveFormattingTest : public testing::Test {
 protected:
  Node* Element(std::string_view name, const Attrs& attrs = {}) {
    Node* n = doc_.CreateNode(NodeType::Element, name);
    std::vector<NewAttribute> packed;
    for (const auto& [k, v] : attrs) packed.push_back({AttrNs::None, k, v});
    doc_.SetAttributes(n, packed);
    all_.push_back(n);
    return n;
  }
  Node* Clone(const Node* n) {
    Node* c = doc_.NewNode(NodeType::Element, n->ns, n->tag);
    Document::ShareNameAndAttributes(c, n);
    all_.push_back(c);
    return c;
  }
  void Push(Node* n) {
    list_.Push(n);
    model_.Push(n);
  }
  void Check() {
    ASSERT_TRUE(list_.CheckInvariants());
    ASSERT_EQ(list_.size(), model_.entries.size());
    for (size_t i = 0; i < list_.size(); ++i) ASSERT_EQ(list_[i], model_.entries[i]) << i;
    for (const Node* n : all_) {
      auto it = std::find(model_.entries.begin(), model_.entries.end(), n);
      int32_t want =
          it == model_.entries.end() ? -1 : static_cast<int32_t>(it - model_.entries.begin());
      ASSERT_EQ(list_.IndexOf(n), want);
      ASSERT_EQ(n->listed, want >= 0);
    }
    for (Tag tag : {Tag::A, Tag::B, Tag::I}) {
      ASSERT_EQ(list_.LastAfterMarker(tag), model_.LastAfterMarker(tag));
    }
  }

  // Pushes, markers, clears, removals, replacements and insertions in a seeded random
  // order, of elements with the given attributes, each step checked against the model.
  void RandomSequences(const std::vector<Attrs>& attr_sets);

  Document doc_;
  ActiveFormattingList list_;
  Model model_;
  std::vector<Node*> all_;
};

TEST_F(ActiveFormattingTest, NoahsArkKeepsThreeEqualElementsAfterTheLastMarker) {
  Node* first = Element("b", {{"class", "x"}, {"id", "1"}});
  Push(first);
  Push(Element("b", {{"id", "1"}, {"class", "x"}}));  // equal: order does not count
  Push(Element("b", {{"class", "x"}, {"id", "2"}}));  // another value: not equal
  Push(Element("i", {{"class", "x"}, {"id", "1"}}));  // another name: not equal
  Push(Element("b", {{"class", "x"}, {"id", "1"}}));
  Check();
  EXPECT_TRUE(first->listed);
  Node* fourth = Element("b", {{"class", "x"}, {"id", "1"}});
  Push(fourth);
  EXPECT_FALSE(first->listed) << "the earliest of the equal elements leaves";
  EXPECT_EQ(list_.size(), 5u);
  EXPECT_EQ(list_[list_.size() - 1], fourth);
  Check();
}

TEST_F(ActiveFormattingTest, AMarkerStartsACountOfItsOwn) {
  for (int i = 0; i < 3; ++i) Push(Element("b"));
  list_.InsertMarker();
  model_.entries.push_back(nullptr);
  for (int i = 0; i < 3; ++i) Push(Element("b"));
  Check();
  EXPECT_EQ(list_.size(), 7u);
  Push(Element("b"));  // the fourth after the marker: the marker's first b leaves
  Check();
  EXPECT_EQ(list_.LastAfterMarker(Tag::I), nullptr);
  list_.ClearToLastMarker();
  model_.ClearToLastMarker();
  Check();
  EXPECT_EQ(list_.size(), 3u);
  Push(Element("b"));  // the three before the marker count again: the first leaves
  Check();
}

TEST_F(ActiveFormattingTest, RemoveReplaceAndInsertAtABookmark) {
  Node* a = Element("a");
  Node* b = Element("b");
  Node* i = Element("i");
  Push(a);
  Push(b);
  Push(i);
  Node* b2 = Clone(b);
  list_.Replace(1, b2);
  model_.entries[1] = b2;
  Check();
  list_.Remove(a);
  model_.entries.erase(model_.entries.begin());
  Check();
  Node* a2 = Clone(a);
  list_.Insert(1, a2);  // between b2 and i
  model_.entries.insert(model_.entries.begin() + 1, a2);
  Check();
  list_.Remove(a);  // no longer listed: nothing happens
  Check();
  // The clones count as equal to later pushes of the same element.
  for (int k = 0; k < 3; ++k) Push(Element("b"));
  Check();
  EXPECT_FALSE(b2->listed);
}

// Pushes, markers, clears, removals, replacements and insertions in a seeded random
// order; the elements come from a few names and attribute sets so that the Noah's
// Ark clause acts often.
TEST_F(ActiveFormattingTest, RandomSequencesMatchThePlainList) {
  RandomSequences({{}, {{"class", "x"}}, {{"class", "x"}, {"id", "y"}},
                   {{"id", "y"}, {"class", "x"}}});
}

// Long attribute lists, whose fingerprints and sorted orders are kept per array: the
// same list in another order, with one value changed, and with a key repeated in
// place of another (equal only to itself: each attribute counts as often as it
// occurs).
TEST_F(ActiveFormattingTest, RandomSequencesWithLongAttributeLists) {
  Attrs in_order;
  for (int k = 0; k < 12; ++k) in_order.emplace_back("a" + std::to_string(k), "v");
  Attrs reversed(in_order.rbegin(), in_order.rend());
  Attrs changed = in_order;
  changed[5].second = "w";
  Attrs repeated = in_order;
  repeated[11] = repeated[10];
  Attrs repeated_elsewhere = in_order;
  repeated_elsewhere[10] = repeated_elsewhere[11];
  RandomSequences({in_order, reversed, changed, repeated, repeated_elsewhere});
}

TEST_F(ActiveFormattingTest, LongListsEqualInAnyOrderEachAsOften) {
  Attrs in_order;
  for (int k = 0; k < 20; ++k) in_order.emplace_back("k" + std::to_string(k % 7), std::to_string(k));
  Attrs shuffled = in_order;
  std::mt19937 rng(3);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  Attrs twice = in_order;
  twice[0] = twice[1];  // as many attributes, one of them twice
  Node* first = Element("b", in_order);
  Push(first);
  Push(Element("b", shuffled));
  Push(Element("b", twice));
  Push(Clone(first));
  Check();
  EXPECT_TRUE(first->listed) << "three equal so far: the one with a repeat differs";
  Push(Element("b", shuffled));
  Check();
  EXPECT_FALSE(first->listed);
}

void ActiveFormattingTest::RandomSequences(const std::vector<Attrs>& attr_sets) {
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const char* names[] = {"a", "b", "i"};
  for (int step = 0; step < 3000; ++step) {
    size_t op = pick(12);
    size_t after_marker = model_.LastMarkerEnd();
    size_t elements = model_.entries.size() - after_marker;
    if (op < 6 || model_.entries.size() > 40) {
      if (model_.entries.size() > 40) {
        list_.ClearToLastMarker();
        model_.ClearToLastMarker();
      } else {
        Push(Element(names[pick(3)], attr_sets[pick(attr_sets.size())]));
      }
    } else if (op < 7) {
      list_.InsertMarker();
      model_.entries.push_back(nullptr);
    } else if (op < 8) {
      list_.ClearToLastMarker();
      model_.ClearToLastMarker();
    } else if (op < 9 && !model_.entries.empty()) {
      size_t k = pick(model_.entries.size());
      if (model_.entries[k]) {
        list_.Remove(model_.entries[k]);
        model_.entries.erase(model_.entries.begin() + static_cast<ptrdiff_t>(k));
      }
    } else if (op < 10 && elements > 0) {
      size_t k = after_marker + pick(elements);
      Node* c = Clone(model_.entries[k]);
      list_.Replace(k, c);
      model_.entries[k] = c;
    } else if (elements > 0) {
      // Insert takes a new element equal to one it replaces, as the adoption agency does.
      size_t from = after_marker + pick(elements);
      Node* old = model_.entries[from];
      list_.Remove(old);
      model_.entries.erase(model_.entries.begin() + static_cast<ptrdiff_t>(from));
      size_t at = after_marker + pick(elements);
      Node* c = Clone(old);
      list_.Insert(at, c);
      model_.entries.insert(model_.entries.begin() + static_cast<ptrdiff_t>(at), c);
    }
    ASSERT_NO_FATAL_FAILURE(Check()) << "step " << step;
  }
}

}  // namespace
}  // namespace qv::html

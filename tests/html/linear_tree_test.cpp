// Markup that makes the standard's tree construction cost more than linear time or
// memory when done naively: repeated <body>/<html> tags merging attributes, a text
// node that grows while other nodes are made, and reconstruction of many active
// formatting elements. Each gives the right tree within a small multiple of its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"
#include "support/numbered.h"

namespace qv::html {
namespace {

using qvtest::Numbered;

const Node* Child(const Node* parent, std::string_view name) {
  for (const Node* c = parent->first_child; c; c = c->next_sibling) {
    if (c->IsElement(name)) return c;
  }
  return nullptr;
}

const Node* Html(const Document& doc) { return Child(doc.root(), "html"); }
const Node* Body(const Document& doc) { return Child(Html(doc), "body"); }

size_t CountChildren(const Node* n) {
  size_t count = 0;
  for (const Node* c = n->first_child; c; c = c->next_sibling) ++count;
  return count;
}

// Far below what the quadratic paths take (gigabytes), above any linear one.
void ExpectArenaWithin(const Document& doc, size_t input_size, size_t per_byte,
                       size_t constant = 1024 * 1024) {
  EXPECT_LE(doc.BytesReserved(), per_byte * input_size + constant)
      << "input " << input_size << " bytes";
}

// ---- Repeated <body> and <html> start tags ----

struct MergeCase {
  const char* name;
  std::string first;   // the tag that makes the element, with attribute a0
  std::string repeat;  // each later tag: "#" is its number
  bool body;           // the attributes end on body (else on html)
};

class RepeatedStartTags : public testing::TestWithParam<MergeCase> {};

// Each later tag adds its new key; keys the element has keep their first value.
TEST_P(RepeatedStartTags, MergeEveryNewKeyOnceInOrder) {
  const MergeCase& c = GetParam();
  const size_t n = 20000;
  std::string input = c.first + Numbered(c.repeat, n);
  Document doc = Parse(input);
  const Node* target = c.body ? Body(doc) : Html(doc);
  ASSERT_NE(target, nullptr);
  std::span<const Attribute> attrs = target->attributes();
  ASSERT_EQ(attrs.size(), n);
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(attrs[i].key(), "a" + std::to_string(i)) << i;
    ASSERT_EQ(attrs[i].value(), i == 0 ? "first" : "x") << i;
  }
  ExpectArenaWithin(doc, input.size(), 8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedStartTags,
    testing::Values(
        // The first repeat's a0 is already there; a1 ... come one per tag.
        MergeCase{"Body", "<body a0=first>", "<body a#=x>", true},
        MergeCase{"BodyRepeatingAKnownKey", "<body a0=first>", "<body a0=y a#=x a0=z>", true},
        MergeCase{"Html", "<html a0=first>", "<html a#=x>", false},
        MergeCase{"HtmlInBody", "<html a0=first><body>", "<html a#=x>", false}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// ---- A text node that grows while other nodes are made ----

struct GrowCase {
  const char* name;
  std::string input;
  const char* parent;  // the element holding the growing text node
  const char* others;  // the element made between the pieces
  size_t pieces;
};

class GrowingText : public testing::TestWithParam<GrowCase> {};

TEST_P(GrowingText, OneTextNodeHoldsEveryPiece) {
  const GrowCase& c = GetParam();
  Document doc = Parse(c.input);
  const Node* parent = std::string_view(c.parent) == "body" ? Body(doc) : Html(doc);
  ASSERT_NE(parent, nullptr);
  const Node* text = nullptr;
  for (const Node* n = parent->first_child; n; n = n->next_sibling) {
    if (n->type == NodeType::Text) {
      EXPECT_EQ(text, nullptr) << "a second text node";
      text = n;
    }
  }
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->data().size(), c.pieces);
  EXPECT_EQ(text->data().find_first_not_of(text->data()[0]), std::string_view::npos);
  size_t others = 0;
  for (const Node* n = doc.root(); n; n = NextInPreOrder(n, doc.root())) {
    others += n->type == NodeType::Comment || n->IsElement(c.others);
  }
  EXPECT_EQ(others, c.pieces);
  ExpectArenaWithin(doc, c.input.size(), 16);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GrowingText,
    testing::Values(
        // The text is foster-parented before the table, the comments go in it.
        GrowCase{"FosterParentedBetweenComments", "<table>" + Numbered("x<!---->", 40000), "body",
                 "", 40000},
        // Spaces after </head> go into html; each <meta> goes back into head.
        GrowCase{"AfterHeadBetweenMetas", "<head></head>" + Numbered(" <meta>", 40000), "html",
                 "meta", 40000}),
    [](const testing::TestParamInfo<GrowCase>& info) { return std::string(info.param.name); });

// ---- Reconstructing the active formatting elements ----

// 4,000 distinct <b> stay in the list after </div> closes them, and every paragraph's
// text would reopen all of them: 16 million elements. Reconstruction stops at its
// budget; every paragraph still gets its text, the first ones the whole chain.
TEST(ReconstructFormatting, StopsAtItsBudget) {
  const size_t n = 4000;
  std::string input = "<div>" + Numbered("<b a#>", n) + "</div>" + Numbered("<p>x</p>", n);
  Document doc = Parse(input);
  const Node* body = Body(doc);
  ASSERT_NE(body, nullptr);
  std::vector<const Node*> paragraphs;
  for (const Node* c = body->first_child; c; c = c->next_sibling) {
    if (c->IsElement("p")) paragraphs.push_back(c);
  }
  ASSERT_EQ(paragraphs.size(), n);

  // The first paragraph: b a0 > b a1 > ... > b a3999 > "x".
  const Node* e = paragraphs.front()->first_child;
  for (size_t i = 0; i < n; ++i) {
    ASSERT_TRUE(e && e->IsElement("b")) << i;
    ASSERT_EQ(e->attributes().size(), 1u);
    ASSERT_EQ(e->attributes()[0].key(), "a" + std::to_string(i));
    ASSERT_EQ(CountChildren(e), 1u);
    e = e->first_child;
  }
  ASSERT_TRUE(e && e->type == NodeType::Text);
  EXPECT_EQ(e->data(), "x");

  // Past the budget: the text alone.
  const Node* last = paragraphs.back();
  ASSERT_EQ(CountChildren(last), 1u);
  EXPECT_EQ(last->first_child->type, NodeType::Text);
  EXPECT_EQ(last->first_child->data(), "x");

  // Far fewer than n * n elements: the budget (256 plus one per four input bytes)
  // and the 3 * n + 4 elements and texts of the markup itself.
  size_t budget = 256 + input.size() / 4;
  EXPECT_EQ(CountNodes(doc.root()), budget + 3 * n + 4);
  ExpectArenaWithin(doc, input.size(), 16, budget * sizeof(Node) + 1024 * 1024);
}

// A small page that opens many distinct formatting elements and then many
// paragraphs: the reconstructions it may make grow with the page, so its tree stays
// a small multiple of it rather than megabytes.
TEST(ReconstructFormatting, SmallPageMakesASmallTree) {
  std::string input = "<div>" + Numbered("<b a#>", 800) + "</div>" + Numbered("<p>x</p>", 250);
  ASSERT_LT(input.size(), 9000u);
  Document doc = Parse(input);
  EXPECT_LE(CountNodes(doc.root()), 256 + input.size() / 4 + 3 * 800 + 2 * 250 + 4);
  ExpectArenaWithin(doc, input.size(), 32, 64 * 1024);
}

}  // namespace
}  // namespace qv::html

#include "css/selector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "html/parser.h"
#include "support/tree.h"

namespace qv::css {
namespace {

using html::Node;
using qvtest::A;
using qvtest::Tree;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

Selector MustCompile(std::string_view text) {
  auto s = Selector::Compile(text);
  EXPECT_TRUE(s.ok()) << text << ": " << (s.ok() ? "" : s.error().message);
  return std::move(s).value();
}

// The "id" attribute of every match, in the order given.
std::vector<std::string> Ids(const std::vector<const Node*>& nodes) {
  std::vector<std::string> out;
  for (const Node* n : nodes) {
    std::string id = "?";
    for (const auto& a : n->attributes())
      if (a.key() == "id") id = a.value();
    out.push_back(id);
  }
  return out;
}

std::vector<std::string> MatchIds(std::string_view selector, const Node* root) {
  return Ids(MustCompile(selector).MatchAll(root));
}

TEST(SelectorClass, WholePieceCaseSensitiveAnyWhitespace) {
  struct Case {
    const char* cls;
    bool matches;
  } cases[] = {
      {"Timestream-item", true},
      {"x Timestream-item y", true},
      {"x\tTimestream-item", true},
      {"\nTimestream-item\r", true},
      {"a\fTimestream-item", true},
      {"  Timestream-item  ", true},
      {"timestream-item", false},
      {"Timestream-items", false},
      {"xTimestream-item", false},
      {"Timestream-item-x", false},
      {"Timestream-itemTimestream-item", false},
      {"Timestream-item\vx", false},  // vertical tab is no separator
      {"", false},
  };
  for (const auto& c : cases) {
    Tree t;
    Node* root = t.Root({t.E("div", {A("class", c.cls)}, {t.E("a", {A("id", "in")})})});
    EXPECT_EQ(MatchIds(".Timestream-item a", root).size(), c.matches ? 1u : 0u) << '"' << c.cls << '"';
  }
}

// A listing in the shape the site uses, with the awkward cases around it.
class Listing : public testing::Test {
 protected:
  void SetUp() override {
    root = t.Root({t.E(
        "body",
        {t.E("a", {A("id", "outside"), A("href", "/o")}),
         t.E("a", {A("class", "Timestream-item"), A("id", "self")}),
         t.E("div", {A("class", "Timestream-item"), A("id", "outer")},
             {t.E("div", {A("class", "x Timestream-item"), A("id", "inner")},
                  {t.E("a", {A("id", "nested")}, {t.E("a", {A("id", "deeper")})})}),
              t.E("p", {t.E("a", {A("id", "second")})})}),
         t.E("section", {A("class", "timestream-item")}, {t.E("a", {A("id", "wrongcase")})}),
         t.E("div", {A("id", "repeated"), A("class", "other"), A("class", "Timestream-item")},
             {t.E("a", {A("id", "viarepeat")})})})});
  }
  Tree t;
  Node* root;
};

TEST_F(Listing, DescendantsOfClassedElementsInDocumentOrderOnce) {
  EXPECT_THAT(MatchIds(".Timestream-item a", root), ElementsAre("nested", "deeper", "second", "viarepeat"));
}

TEST_F(Listing, MatchFirstIsFirstInDocumentOrder) {
  auto s = MustCompile(".Timestream-item a");
  EXPECT_THAT(Ids({s.MatchFirst(root)}), ElementsAre("nested"));
  EXPECT_EQ(MustCompile("table").MatchFirst(root), nullptr);
}

TEST_F(Listing, ChildCombinatorNeedsTheParent) {
  EXPECT_THAT(MatchIds(".Timestream-item > a", root), ElementsAre("nested", "viarepeat"));
  EXPECT_THAT(MatchIds("body > .Timestream-item > p > a", root), ElementsAre("second"));
  EXPECT_THAT(MatchIds("a > a", root), ElementsAre("deeper"));
  EXPECT_THAT(MatchIds("#outer > a", root), IsEmpty());
}

TEST_F(Listing, SelectorListKeepsDocumentOrderAndListsEachOnce) {
  EXPECT_THAT(MatchIds("#second, #outer, div a", root),
              ElementsAre("outer", "nested", "deeper", "second", "viarepeat"));
}

TEST_F(Listing, AncestorsAboveTheRootCount) {
  const Node* inner = MustCompile("#inner").MatchFirst(root);
  ASSERT_NE(inner, nullptr);
  EXPECT_THAT(MatchIds("#outer a", inner), ElementsAre("nested", "deeper"));
  // The root itself is never listed.
  EXPECT_THAT(MatchIds("div", inner), IsEmpty());
}

TEST_F(Listing, MatchesOneElement) {
  auto s = MustCompile(".Timestream-item a");
  const Node* self = MustCompile("#self").MatchFirst(root);
  const Node* nested = MustCompile("#nested").MatchFirst(root);
  ASSERT_TRUE(self && nested);
  EXPECT_FALSE(s.Matches(self));
  EXPECT_TRUE(s.Matches(nested));
  EXPECT_FALSE(s.Matches(root));
}

TEST(SelectorSimple, TypeIdUniversalAndAttributes) {
  Tree t;
  Node* root = t.Root({t.E(
      "head",
      {t.E("meta", {A("id", "d1"), A("name", "description"), A("content", "")}),
       t.E("meta", {A("id", "d2"), A("name", "Description")}),
       t.E("meta", {A("id", "d3"), A("name", " description")}),
       t.E("meta", {A("id", "d4"), A("name", "x"), A("name", "description")}),
       t.E("meta", {A("id", "og"), A("property", "og:image"), A("content", "i")}),
       t.E("link", {A("id", "l"), A("name", "description", html::AttrNs::XLink)}),
       t.E("meta", {A("id", "quote"), A("name", "a\"b'c")})})});
  struct Case {
    const char* selector;
    std::vector<std::string> want;
  } cases[] = {
      {R"(meta[name="description"])", {"d1", "d4"}},
      {"meta[name='description']", {"d1", "d4"}},
      {"meta[name=description]", {"d1", "d4"}},
      {"meta[ name = \"description\" ]", {"d1", "d4"}},
      {R"(meta[property="og:image"])", {"og"}},
      {R"([name="description"])", {"d1", "d4"}},  // not the namespaced attribute
      {"[content]", {"d1", "og"}},
      {"meta[content=\"\"]", {"d1"}},
      {"META[NAME=description]", {"d1", "d4"}},  // names are lower case in the tree
      {"meta[name=Description]", {"d2"}},
      {R"([name="a\"b'c"])", {"quote"}},
      {R"([name='a"b\'c'])", {"quote"}},
      {"#og", {"og"}},
      {"meta#og[content=i]", {"og"}},
      {"#OG", {}},
      {"link", {"l"}},
      {"*", {"d1", "d2", "d3", "d4", "og", "l", "quote"}},  // the head has no id: "?"
      {"*#l", {"l"}},
      {"head *[id=d2]", {"d2"}},
      {"#\\64 1", {"d1"}},  // escape
      {"nav", {}},
  };
  for (const auto& c : cases) {
    auto got = MatchIds(c.selector, root);
    if (std::string_view(c.selector) == "*") got.erase(got.begin());  // the head
    EXPECT_EQ(got, c.want) << c.selector;
  }
}

TEST(SelectorSimple, ForeignTypeNamesKeepTheirCase) {
  Tree t;
  Node* root = t.Root({t.E("svg", {A("id", "s"), A("viewBox", "0 0 1 1")},
                           {t.E("foreignObject", {A("id", "f")}, {}, html::Namespace::Svg)},
                           html::Namespace::Svg)});
  EXPECT_THAT(MatchIds("foreignObject", root), ElementsAre("f"));
  EXPECT_THAT(MatchIds("foreignobject", root), IsEmpty());
  EXPECT_THAT(MatchIds("[viewBox]", root), ElementsAre("s"));
  EXPECT_THAT(MatchIds("svg > *", root), ElementsAre("f"));
}

TEST(SelectorTree, TemplateContentsAreNotEntered) {
  Tree t;
  Node* tpl = t.E("template", {A("class", "Timestream-item")});
  html::Document::AppendChild(tpl->template_contents(), t.E("a", {A("id", "hidden")}));
  Node* root = t.Root({t.E("div", {A("class", "Timestream-item")}, {tpl, t.E("a", {A("id", "shown")})})});
  EXPECT_THAT(MatchIds(".Timestream-item a", root), ElementsAre("shown"));
}

TEST(SelectorTree, DeepTreeWithManyCandidates) {
  // Every level is a candidate and every level an ancestor match: one pass must do.
  Tree t;
  constexpr int kDepth = 100000;
  Node* top = t.E("div", {A("class", "Timestream-item")});
  Node* n = top;
  for (int i = 1; i < kDepth; ++i) {
    Node* c = t.E(i % 2 ? "a" : "div", {A("class", "Timestream-item")});
    html::Document::AppendChild(n, c);
    n = c;
  }
  Node* root = t.Root({top});
  EXPECT_EQ(MustCompile(".Timestream-item a").MatchAll(root).size(), size_t{kDepth / 2});
  EXPECT_EQ(MustCompile("div > a > div > a").MatchAll(root).size(), size_t{kDepth / 2 - 1});
  EXPECT_TRUE(MustCompile("div a").Matches(n));
}

// The parser's copies of a reopened element share its attributes: each copy still
// gets its own answer from where it stands, and each compound of a list its own
// answer for the shared attributes.
TEST(SelectorPage, CopiesSharingTheirAttributes) {
  html::Document doc = html::Parse(
      R"(<div class="Timestream-item"><p><a id=in class="c d" href=/v a1 a2 a3 a4 a5 a6 a7></p>)"
      R"(<p>x</p><p>y</p></div><p>z</p><section class="Timestream-item"><a id=new>n</a>)"
      R"(</section>)");
  const Node* root = doc.root();
  EXPECT_THAT(MatchIds(".Timestream-item a", root), ElementsAre("in", "in", "in", "new"));
  EXPECT_THAT(MatchIds("[a4]", root), ElementsAre("in", "in", "in", "in"));
  EXPECT_THAT(MatchIds("p > a.d", root), ElementsAre("in", "in", "in", "in"));
  EXPECT_THAT(MatchIds("a.e, a[href=\"/w\"]", root), IsEmpty());
  EXPECT_THAT(MatchIds("[a9], div a[a1], section > *", root),
              ElementsAre("in", "in", "in", "new"));
}

// On a parsed page: names are lower case in the tree, values keep their case.
TEST(SelectorPage, MetaLookupsOnParsedMarkup) {
  html::Document doc = html::Parse(
      R"(<HTML><HEAD><META NAME="Description" CONTENT="wrong case" id="m1">)"
      R"(<meta name="description " content="blank" id="m2">)"
      R"(<META NAME="description" CONTENT="first" id="m3">)"
      R"(<meta name="description" content="second" id="m4">)"
      R"(<meta property="og:image" name="x" name="embed_video_url" id="m5"></HEAD>)"
      R"(<BODY><DIV CLASS="Timestream-item"><A HREF="/up" id="a1">x</A></DIV></BODY></HTML>)");
  EXPECT_THAT(Ids({MustCompile(R"(meta[name="description"])").MatchFirst(doc.root())}),
              ElementsAre("m3"));
  EXPECT_THAT(MatchIds(R"(meta[name="description"])", doc.root()), ElementsAre("m3", "m4"));
  EXPECT_THAT(MatchIds(R"(meta[property="og:image"])", doc.root()), ElementsAre("m5"));
  // The tree keeps a repeated attribute, and its second entry counts.
  EXPECT_THAT(MatchIds(R"(meta[name="embed_video_url"])", doc.root()), ElementsAre("m5"));
  EXPECT_THAT(MatchIds(".Timestream-item a", doc.root()), ElementsAre("a1"));
}

TEST(SelectorCompile, UnsupportedSyntaxIsAnError) {
  struct Case {
    const char* selector;
    const char* message;
  } cases[] = {
      {"", "expected a selector"},
      {"   ", "expected a selector"},
      {"a,", "expected a selector"},
      {",a", "unexpected ','"},
      {"a >", "expected a selector"},
      {"> a", "unexpected '>'"},
      {"a:hover", "pseudo-classes"},
      {"a::before", "pseudo-classes"},
      {":not(a)", "pseudo-classes"},
      {"a + b", "sibling combinator '+'"},
      {"a ~ b", "sibling combinator '~'"},
      {"a~b", "sibling combinator '~'"},
      {"[a~=b]", "attribute operator '~='"},
      {"[a|=b]", "attribute operator '|='"},
      {"[a^=b]", "attribute operator '^='"},
      {"[a$=b]", "attribute operator '$='"},
      {"[a*=b]", "attribute operator '*='"},
      {"[a=b i]", "attribute flags"},
      {"[a=\"b\" s]", "attribute flags"},
      {"svg|a", "namespace"},
      {"[xlink|href]", "namespace"},
      {"[a", "missing ']'"},
      {"[a=]", "expected an attribute value"},
      {"[a=1]", "expected an attribute value"},
      {"[a=\"b]", "unterminated string"},
      {"[a=\"b\nc\"]", "line break in string"},
      {".", "expected a name"},
      {"#", "expected a name"},
      {".1a", "unexpected '1'"},
      {"a.", "expected a name"},
      {"a/b", "unexpected '/'"},
      {"a{}", "unexpected '{'"},
      {"a*", "unexpected '*'"},
  };
  for (const auto& c : cases) {
    auto s = Selector::Compile(c.selector);
    ASSERT_FALSE(s.ok()) << c.selector;
    EXPECT_THAT(s.error().message, HasSubstr(c.message)) << c.selector;
    EXPECT_THAT(s.error().message, HasSubstr(std::string("\"") + c.selector + "\"")) << c.selector;
  }
}

TEST(SelectorCompile, EscapesAndWhitespace) {
  Tree t;
  Node* root = t.Root({t.E("p", {A("class", "md:flex"), A("id", "1")}),
                       t.E("p", {A("class", "\xC3\xA9t\xC3\xA9"), A("id", "2")})});
  EXPECT_THAT(MatchIds(".md\\:flex", root), ElementsAre("1"));
  EXPECT_THAT(MatchIds("#\\31", root), ElementsAre("1"));
  EXPECT_THAT(MatchIds(".\xC3\xA9t\xC3\xA9", root), ElementsAre("2"));
  EXPECT_THAT(MatchIds(".\\e9 t\\E9", root), ElementsAre("2"));
  EXPECT_THAT(MatchIds(" \t\n p#\\32 \r\n , #none ", root), ElementsAre("2"));
  EXPECT_THAT(MatchIds("[class='md:flex']", root), ElementsAre("1"));
}

}  // namespace
}  // namespace qv::css

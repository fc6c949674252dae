#include "page/tree_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "css/selector.h"
#include "html/parser.h"
#include "html/serialize.h"
#include "support/tree.h"

namespace qv::page {
namespace {

using html::Node;
using html::NodeString;
using qvtest::Tree;
using qvtest::A;

struct HrefCase {
  const char* in;
  std::optional<std::string> want;  // none: "Not found"
};

TEST(ParseHrefTable, FirstHrefValueOrNotFound) {
  const HrefCase cases[] = {
      {R"(<a href="/p/1">x</a>)", "/p/1"},
      {R"(<a data-href="/d" href="/p">)", "/d"},
      {R"(<a href="">)", ""},
      {R"(<a href="x&amp;y">)", "x&amp;y"},
      {R"(<a title="t"><b href="/inner">)", "/inner"},
      {R"(<a href="1" href="2">)", "1"},
      {R"(<a HREF="x">)", std::nullopt},
      {R"(<a href='x'>)", std::nullopt},
      {R"(<a href = "x">)", std::nullopt},
      {R"(<a href="x)", std::nullopt},
      {R"(<a name="n">)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ParseHref(c.in);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.in;
      EXPECT_EQ(*got, *c.want) << c.in;
    } else {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(got.error().message, "Not found");
    }
  }
}

TEST(ParseHrefTable, AmpersandInTreeComesBackAsReference) {
  Tree t;
  auto got = ParseHref(NodeString(t.E("a", {A("href", "x&y")})));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "x&amp;y");
}

// NodeHref is a shortcut and must agree with the long way in every case.
TEST(NodeHrefTable, SameAsParseHrefOfNodeString) {
  Tree t;
  const Node* cases[] = {
      t.E("a", {A("href", "/p")}),
      t.E("a", {A("class", "c"), A("data-href", "/d"), A("href", "/p")}),
      t.E("a", {A("href", "x&y\"z")}),
      t.E("a", {A("href", "")}),
      t.E("a", {A("href", "#s", html::AttrNs::XLink)}),
      t.E("a", {A("title", "xhref="), A("href", "/p")}),  // the title's closing quote
      t.E("a", {A("title", "href="), A("x", "1")}, {t.E("link", {A("href", "/l")})}),
      t.E("a", {A("q\"href", "/k")}),
      t.E("a", {A("hre", "1"), A("f", "2")}),
      t.E("a\"href=\"x", {A("href", "/p")}),
      t.E("a", {A("name", "n")}, {t.E("link", {A("href", "/l")})}),
      t.E("a", {A("name", "n")}, {t.E("script", {t.Text("u = 'href=\"/s\"'")})}),
      t.E("a", {A("name", "n")}, {t.Text("href=\"/text\"")}),
      t.E("a", {A("name", "n")}),
      t.Text("href=\"/t\""),
  };
  for (const Node* n : cases) {
    std::string markup = NodeString(n);
    auto want = ParseHref(markup);
    auto got = NodeHref(n);
    ASSERT_EQ(got.ok(), want.ok()) << markup;
    if (want.ok()) {
      EXPECT_EQ(*got, *want) << markup;
    }
  }
}

// The reader of many links answers copies that share an attribute array from the
// first one read, and must give each node what NodeHref gives it.
TEST(NodeHrefReaderTest, CopiesSharingTheirAttributesReadAsEachAlone) {
  std::string long_tag;
  for (int i = 0; i < 12; ++i) long_tag += " a" + std::to_string(i) + "=x";
  // Each anchor is reopened in every paragraph that follows it (its copies share one
  // array, 13.2.4.3); between them come anchors of their own, short and long, with
  // and without a link in the start tag.
  std::string markup;
  for (int i = 0; i < 3; ++i) {
    std::string n = std::to_string(i);
    markup += "<p><a" + long_tag + " href=\"/copied" + n + "\">x<p>y<p>y</a>";
    markup += "<p><a href=\"/own" + n + "\">o</a><a" + long_tag + " href=\"/long" + n + "\">l</a>";
    markup += "<a" + long_tag + "><i href=\"/inner" + n + "\"></i></a>";
  }
  html::Document doc = html::Parse(markup);
  auto selector = css::Selector::Compile("a");
  ASSERT_TRUE(selector.ok());
  auto anchors = selector->MatchAll(doc.root());
  ASSERT_EQ(anchors.size(), 18u);
  size_t copies = 0;
  NodeHrefReader read;
  for (const Node* a : anchors) {
    auto want = NodeHref(a);
    auto got = read(a);
    ASSERT_EQ(got.ok(), want.ok()) << NodeString(a);
    if (!want.ok()) continue;
    EXPECT_EQ(*got, *want) << NodeString(a);
    if (want->starts_with("/copied")) ++copies;
  }
  EXPECT_EQ(copies, 9u) << "each copied anchor and its copies in two paragraphs";
}

TEST(GetAttrTable, FirstExactKey) {
  Tree t;
  Node* n = t.E("meta", {A("content", "first"), A("Name", "N"), A("content", "second"),
                         A("empty", ""), A("href", "x", html::AttrNs::XLink)});
  EXPECT_EQ(GetAttr(n, "content"), "first");
  EXPECT_EQ(GetAttr(n, "name"), std::nullopt);
  EXPECT_EQ(GetAttr(n, "Name"), "N");
  EXPECT_EQ(GetAttr(n, "empty"), std::optional<std::string>(""));
  EXPECT_EQ(GetAttr(n, "href"), "x");  // the namespace plays no part
  EXPECT_EQ(GetAttr(n, "missing"), std::nullopt);
  EXPECT_EQ(GetAttr(nullptr, "content"), std::nullopt);
}

}  // namespace
}  // namespace qv::page

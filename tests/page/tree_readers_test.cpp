#include "page/tree_readers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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

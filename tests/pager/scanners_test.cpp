#include "pager/scanners.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/tree.h"

namespace qv::pager {
namespace {

using html::Node;
using qvtest::Tree;
using qvtest::A;

struct SerializeCase {
  const char* name;
  std::function<const Node*(Tree&)> build;
  std::string want;
};

class Serialize : public testing::TestWithParam<SerializeCase> {};

TEST_P(Serialize, WritesMarkupByteForByte) {
  Tree t;
  EXPECT_EQ(NodeString(GetParam().build(t)), GetParam().want);
}

const std::string kSix = "&'<>\"\r";
const std::string kSixEscaped = "&amp;&#39;&lt;&gt;&#34;&#13;";

INSTANTIATE_TEST_SUITE_P(
    Rules, Serialize,
    testing::Values(
        SerializeCase{"AnchorWithImageAndText",
                      [](Tree& t) {
                        return t.E("a", {A("href", "/p/1"), A("class", "c")},
                                   {t.E("img", {A("src", "i.png")}), t.Text("hi")});
                      },
                      R"(<a href="/p/1" class="c"><img src="i.png"/>hi</a>)"},
        SerializeCase{"SixCharactersEscapedInTextAndValue",
                      [](Tree& t) { return t.E("p", {A("title", kSix)}, {t.Text(kSix)}); },
                      "<p title=\"" + kSixEscaped + "\">" + kSixEscaped + "</p>"},
        SerializeCase{"NoBreakSpaceAndHighBytesUnchanged",
                      [](Tree& t) { return t.E("p", {A("t", "\xC2\xA0\xFF")}, {t.Text("\xC2\xA0\xFE")}); },
                      "<p t=\"\xC2\xA0\xFF\">\xC2\xA0\xFE</p>"},
        SerializeCase{"EmptyValueStillQuoted",
                      [](Tree& t) { return t.E("input", {A("disabled", "")}); },
                      R"(<input disabled=""/>)"},
        SerializeCase{"NamespacedAttribute",
                      [](Tree& t) {
                        return t.E("use", {A("href", "#s", html::AttrNs::XLink)}, {}, html::Namespace::Svg);
                      },
                      R"(<use xlink:href="#s"></use>)"},
        SerializeCase{"EmptyElementGetsEndTag", [](Tree& t) { return t.E("p"); }, "<p></p>"},
        SerializeCase{"ScriptTextAsHeld",
                      [](Tree& t) { return t.E("script", {t.Text("if (a<b && c>\"d\") x();")}); },
                      "<script>if (a<b && c>\"d\") x();</script>"},
        SerializeCase{"StyleTextAsHeld", [](Tree& t) { return t.E("style", {t.Text("a>b{}")}); },
                      "<style>a>b{}</style>"},
        SerializeCase{"NoscriptTextAsHeld", [](Tree& t) { return t.E("noscript", {t.Text("<a href=\"x\">")}); },
                      "<noscript><a href=\"x\"></noscript>"},
        SerializeCase{"RawTextElementEscapesTextOfDeeperElements",
                      [](Tree& t) { return t.E("xmp", {t.Text("&"), t.E("b", {t.Text("&")})}); },
                      "<xmp>&<b>&amp;</b></xmp>"},
        SerializeCase{"CommentAsHeld",
                      [](Tree& t) { return t.E("div", {t.Comment(" a&b<c> ")}); },
                      "<div><!-- a&b<c> --></div>"},
        SerializeCase{"PreLeadingNewlineDoubled",
                      [](Tree& t) { return t.E("pre", {t.Text("\nx")}); }, "<pre>\n\nx</pre>"},
        SerializeCase{"ListingLeadingNewlineDoubled",
                      [](Tree& t) { return t.E("listing", {t.Text("\n")}); }, "<listing>\n\n</listing>"},
        SerializeCase{"TextareaLeadingNewlineDoubled",
                      [](Tree& t) { return t.E("textarea", {t.Text("\n\ny")}); },
                      "<textarea>\n\n\ny</textarea>"},
        SerializeCase{"PreWithoutLeadingNewline",
                      [](Tree& t) { return t.E("pre", {t.Text("x\n")}); }, "<pre>x\n</pre>"},
        SerializeCase{"PreStartingWithElement",
                      [](Tree& t) { return t.E("pre", {t.E("b", {t.Text("\n")})}); },
                      "<pre><b>\n</b></pre>"},
        SerializeCase{"DivLeadingNewlineKept",
                      [](Tree& t) { return t.E("div", {t.Text("\nx")}); }, "<div>\nx</div>"},
        SerializeCase{"DocumentWritesOnlyChildren",
                      [](Tree& t) { return t.Root({t.Doctype("html"), t.E("html"), t.Comment("c")}); },
                      "<!DOCTYPE html><html></html><!--c-->"},
        SerializeCase{"DoctypePublicAndSystem",
                      [](Tree& t) {
                        return t.Doctype("html", {A("public", "-//W3C//DTD HTML 4.01//EN"),
                                                  A("system", "http://w/strict.dtd")});
                      },
                      R"(<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN" "http://w/strict.dtd">)"},
        SerializeCase{"DoctypePublicOnly",
                      [](Tree& t) { return t.Doctype("html", {A("public", "p")}); },
                      R"(<!DOCTYPE html PUBLIC "p">)"},
        SerializeCase{"DoctypeSystemOnly",
                      [](Tree& t) { return t.Doctype("html", {A("public", ""), A("system", "s")}); },
                      R"(<!DOCTYPE html SYSTEM "s">)"},
        SerializeCase{"DoctypeQuoteInIdentifierUsesApostrophes",
                      [](Tree& t) { return t.Doctype("html", {A("system", "a\"&b")}); },
                      R"(<!DOCTYPE html SYSTEM 'a"&b'>)"},
        SerializeCase{"DoctypeLastIdentifierWins",
                      [](Tree& t) { return t.Doctype("x", {A("system", "1"), A("system", "2")}); },
                      R"(<!DOCTYPE x SYSTEM "2">)"},
        SerializeCase{"DoctypeWithoutName", [](Tree& t) { return t.Doctype(""); }, "<!DOCTYPE >"},
        SerializeCase{"PlaintextEndsEverything",
                      [](Tree& t) {
                        return t.E("div", {t.E("p", {t.Text("a")}),
                                           t.E("plaintext", {t.Text("<&"), t.E("b", {t.Text("&")})}),
                                           t.E("i", {t.Text("after")})});
                      },
                      "<div><p>a</p><plaintext><&<b>&amp;</b>"},
        SerializeCase{"EmptyPlaintextHasNoEndTag",
                      [](Tree& t) { return t.E("div", {t.E("plaintext")}); }, "<div><plaintext>"},
        SerializeCase{"ErrorNodeStops",
                      [](Tree& t) {
                        return t.E("div", {t.Text("a"), t.E("b", {t.ErrorNode()}), t.Text("c")});
                      },
                      "<div>a<b>"},
        SerializeCase{"VoidElementWithChildrenStopsInsideItsStartTag",
                      [](Tree& t) {
                        return t.E("div", {t.Text("a"), t.E("img", {A("src", "x")}, {t.Text("k")}),
                                           t.Text("b")});
                      },
                      R"(<div>a<img src="x")"},
        SerializeCase{"TemplateContentWrittenAsChildren",
                      [](Tree& t) {
                        Node* tpl = t.E("template");
                        html::Document::AppendChild(tpl->template_contents(),
                                                    t.E("b", {t.Text("in")}));
                        return t.E("div", {tpl, t.Text("x")});
                      },
                      "<div><template><b>in</b></template>x</div>"}),
    [](const testing::TestParamInfo<SerializeCase>& info) { return info.param.name; });

TEST(SerializeVoid, EveryVoidElementClosesWithSlash) {
  for (const char* name : {"area", "base", "br", "col", "command", "embed", "hr", "img", "input",
                           "keygen", "link", "meta", "param", "source", "track", "wbr"}) {
    Tree t;
    EXPECT_EQ(NodeString(t.E(name, {A("k", "v")})), std::string("<") + name + " k=\"v\"/>");
  }
  Tree t;  // a name that only looks void
  EXPECT_EQ(NodeString(t.E("image")), "<image></image>");
}

TEST(SerializeVoid, SiblingsAfterTheNodeAreNotWritten) {
  Tree t;
  Node* first = t.E("a", {t.Text("1")});
  t.E("div", {first, t.E("b")});
  EXPECT_EQ(NodeString(first), "<a>1</a>");
}

TEST(SerializeDepth, DeepTreeNeedsNoRecursion) {
  Tree t;
  constexpr int kDepth = 200000;
  Node* top = t.E("div");
  Node* n = top;
  for (int i = 1; i < kDepth; ++i) {
    Node* c = t.E("div");
    html::Document::AppendChild(n, c);
    n = c;
  }
  std::string s = NodeString(top);
  EXPECT_EQ(s.size(), kDepth * std::string("<div></div>").size());
  EXPECT_EQ(s.substr(0, 10), "<div><div>");
}

TEST(Escape, ReplacesTheSixAndCopiesRuns) {
  EXPECT_EQ(EscapeMarkup(""), "");
  EXPECT_EQ(EscapeMarkup("plain text"), "plain text");
  EXPECT_EQ(EscapeMarkup("a" + kSix + "b"), "a" + kSixEscaped + "b");
  EXPECT_EQ(EscapeMarkup("&&"), "&amp;&amp;");
  EXPECT_EQ(EscapeMarkup(std::string("a\0b", 3)), std::string("a\0b", 3));
  std::string out = "keep:";
  AppendEscapedMarkup(out, "<x>");
  EXPECT_EQ(out, "keep:&lt;x&gt;");
}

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

struct JsonCase {
  const char* name;
  std::string in;
  std::string want;
};

TEST(StupidJsonTable, QuotedValueAfterKey) {
  const JsonCase cases[] = {
      {"one blank", R"({"videoUri": "http://v/1.mp4", "b": "c"})", "http://v/1.mp4"},
      {"compact", R"({"videoUri":"http://v/1.mp4","b":"c"})", "http://v/1.mp4"},
      {"other whitespace", "{\"videoUri\":\r\n\t \"u\"}", "u"},
      {"empty value", R"({"videoUri": ""})", ""},
      {"escaped slashes", R"({"videoUri": "http:\/\/v\/1.mp4"})", "http://v/1.mp4"},
      {"escaped quote", R"({"videoUri": "a\"b", "c": "d"})", "a\"b"},
      {"escaped backslash before closing quote", R"({"videoUri": "a\\", "c": "d"})", "a\\"},
      {"short escapes", R"({"videoUri": "\b\f\n\r\t"})", "\b\f\n\r\t"},
      {"unicode escapes", R"({"videoUri": "\u0041\u00e9\u20AC"})", "A\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", R"({"videoUri": "\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
      {"lone high surrogate kept", R"({"videoUri": "\ud83dx"})", R"(\ud83dx)"},
      {"lone low surrogate kept", R"({"videoUri": "\ude00"})", R"(\ude00)"},
      {"invalid escape kept", R"({"videoUri": "a\qb"})", R"(a\qb)"},
      {"short unicode escape kept", R"({"videoUri": "\u12G4"})", R"(\u12G4)"},
      {"raw bytes unchanged", "{\"videoUri\": \"\xC3\xA9 &amp;\"}", "\xC3\xA9 &amp;"},
      {"blank before colon", R"({"videoUri" : "u"})", ""},
      {"key in other case", R"({"videouri": "u"})", ""},
      {"value not a string", R"({"videoUri": null, "b": "c"})", ""},
      {"only first occurrence tried", R"({"videoUri": 1, "videoUri": "u"})", ""},
      {"ends after pattern", R"({"videoUri":)", ""},
      {"ends after whitespace", R"({"videoUri":  )", ""},
      {"no closing quote", R"({"videoUri": "http://v)", ""},
      {"backslash at end", R"({"videoUri": "a\)", ""},
      {"no key", R"({"url": "u"})", ""},
      {"key inside other text", R"(var x = {"videoUri": "u"};)", "u"},
  };
  for (const auto& c : cases) EXPECT_EQ(StupidJson("videoUri", c.in), c.want) << c.name;
}

TEST(StupidJsonTable, KeyIsTakenLiterally) {
  EXPECT_EQ(StupidJson("a.b", R"({"a.b": "v"})"), "v");
  EXPECT_EQ(StupidJson("", R"({"": "v"})"), "v");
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
}  // namespace qv::pager

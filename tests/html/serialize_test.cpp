#include "html/serialize.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "html/escape.h"
#include "html/parser.h"
#include "support/tree.h"

namespace qv::html {
namespace {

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
                        return t.E("use", {A("href", "#s", AttrNs::XLink)}, {}, Namespace::Svg);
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
                        Document::AppendChild(tpl->template_contents(),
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

// Parsed trees: elements are told apart by name whatever their namespace, and foreign
// elements are written with their adjusted names.
TEST(SerializeParsed, ForeignAndObsoleteElementsByName) {
  struct Case {
    const char* markup;
    std::string body;  // NodeString of the body element
  } cases[] = {
      {"<svg><style>a&amp;b&lt;</style><source></source><clipPath/></svg>",
       "<body><svg><style>a&b<</style><source/><clipPath></clipPath></svg></body>"},
      {"<svg><xmp>a&amp;&lt;</xmp><textarea>&#10;x</textarea></svg>",
       "<body><svg><xmp>a&<</xmp><textarea>\n\nx</textarea></svg></body>"},
      // The parser gives command children; as a void element it then stops the writing.
      {"<p><command>t</command>after", "<body><p><command"},
      {"<p><command></command>after", "<body><p><command/>after</p></body>"},
  };
  for (const auto& c : cases) {
    Document doc = Parse(c.markup);
    const Node* body = doc.root()->first_child->last_child;
    ASSERT_TRUE(body && body->IsElement("body")) << c.markup;
    EXPECT_EQ(NodeString(body), c.body) << c.markup;
  }
}

TEST(SerializeDepth, DeepTreeNeedsNoRecursion) {
  Tree t;
  constexpr int kDepth = 200000;
  Node* top = t.E("div");
  Node* n = top;
  for (int i = 1; i < kDepth; ++i) {
    Node* c = t.E("div");
    Document::AppendChild(n, c);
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

}  // namespace
}  // namespace qv::html

// The tokenizer's own rules beyond the conformance suite: bytes pass through
// undecoded, repeated attributes are kept, line ends are normalised, U+0000 is
// handled per state, and the sink steers the state as a tree builder does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/token_recorder.h"
#include "html/tokenizer.h"

namespace qv::html {
namespace {

using State = Tokenizer::State;
using namespace std::string_literals;

// S:name[k=v,...]/  E:name  C:text  #:comment  D:name|public|system|q
std::vector<std::string> Brief(const std::vector<test::RecordedToken>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) {
    switch (t.type) {
      case TokenType::StartTag: {
        std::string s = "S:" + t.name + "[";
        for (size_t i = 0; i < t.attributes.size(); ++i) {
          s += (i ? "," : "") + t.attributes[i].first + "=" + t.attributes[i].second;
        }
        out.push_back(s + "]" + (t.self_closing ? "/" : ""));
        break;
      }
      case TokenType::EndTag: out.push_back("E:" + t.name); break;
      case TokenType::Character: out.push_back("C:" + t.data); break;
      case TokenType::Comment: out.push_back("#:" + t.data); break;
      case TokenType::Doctype:
        out.push_back("D:" + t.name + "|" + (t.has_public_id ? t.public_id : "-") + "|" +
                      (t.has_system_id ? t.system_id : "-") + (t.force_quirks ? "|q" : ""));
        break;
      case TokenType::EndOfFile: out.push_back("EOF"); break;
    }
  }
  return out;
}

struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> expected;  // without the final EOF
  State state = State::Data;
  bool foreign = false;
};

const std::string kFFFD = "\xEF\xBF\xBD";

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class TokenizerBytes : public testing::TestWithParam<Case> {};

TEST_P(TokenizerBytes, Tokens) {
  const Case& c = GetParam();
  test::TokenRecorder sink;
  sink.foreign = c.foreign;
  Tokenizer tokenizer(c.input, sink);
  tokenizer.SwitchTo(c.state);
  tokenizer.Run();
  std::vector<std::string> expected = c.expected;
  expected.push_back("EOF");
  EXPECT_EQ(Brief(sink.tokens), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenizerBytes,
    testing::Values(
        // Bytes of 0x80 and above pass through, valid UTF-8 or not.
        Case{"invalid UTF-8 in text", "a\xff\xc3(\xed\xa0\x80z\xf4\x90", {"C:a\xff\xc3(\xed\xa0\x80z\xf4\x90"}},
        Case{"invalid UTF-8 in values", "<p t=\"\xff\" u='\xfe' v=\x80\x81>",
             {"S:p[t=\xff,u=\xfe,v=\x80\x81]"}},
        Case{"invalid UTF-8 in RCDATA", "\xc0\xaf&lt;\xff", {"C:\xc0\xaf<\xff"}, State::RCDATA},
        Case{"invalid UTF-8 in a comment", "<!--\xfe\xff-->", {"#:\xfe\xff"}},
        Case{"only ASCII letters are folded", "<DIV\xc3\x89 A\xc3\x89=\xc3\x89>",
             {"S:div\xc3\x89[a\xc3\x89=\xc3\x89]"}},
        Case{"a non-ASCII byte cannot open a tag", "<\xc3\x89>", {"C:<\xc3\x89>"}},
        // Repeated attribute names are kept, in source order.
        Case{"repeated attributes", "<a x=1 X=2 y x='3'>", {"S:a[x=1,x=2,y=,x=3]"}},
        Case{"repeated valueless attributes", "<input checked checked/>",
             {"S:input[checked=,checked=]/"}},
        // Line ends.
        Case{"CR LF and lone CR in text", "a\r\nb\rc\r\r\nd\r", {"C:a\nb\nc\n\nd\n"}},
        Case{"CR in attribute values", "<a t=\"1\r\n2\r3\" u=x\ry>", {"S:a[t=1\n2\n3,u=x,y=]"}},
        Case{"CR in a comment", "<!--\r\n\r-->", {"#:\n\n"}},
        Case{"CR LF split by a reference", "\r&amp;\n", {"C:\n&\n"}},
        // U+0000: kept in the data state and in CDATA, U+FFFD elsewhere.
        Case{"NUL in data", "a\0b"s, {"C:a\0b"s}},
        Case{"NUL in RCDATA", "a\0b"s, {"C:a" + kFFFD + "b"}, State::RCDATA},
        Case{"NUL in RAWTEXT", "a\0b"s, {"C:a" + kFFFD + "b"}, State::RAWTEXT},
        Case{"NUL in script data", "a\0<!--\0-\0--\0"s,
             {"C:a" + kFFFD + "<!--" + kFFFD + "-" + kFFFD + "--" + kFFFD}, State::ScriptData},
        Case{"NUL in PLAINTEXT", "<\0"s, {"C:<" + kFFFD}, State::PLAINTEXT},
        Case{"NUL in a tag", "<a\0b c\0=\0 d='\0' e=\"\0\">"s,
             {"S:a" + kFFFD + "b[c" + kFFFD + "=" + kFFFD + ",d=" + kFFFD + ",e=" + kFFFD + "]"}},
        Case{"NUL in comments", "<!--\0--><?\0>"s, {"#:" + kFFFD, "#:?" + kFFFD}},
        Case{"NUL in a doctype", "<!DOCTYPE a\0 PUBLIC '\0'>"s,
             {"D:a" + kFFFD + "|" + kFFFD + "|-"}},
        Case{"NUL in CDATA", "<![CDATA[\0]]>"s, {"C:\0"s},
             State::Data, true},
        // Character references come out as UTF-8.
        Case{"numeric references", "&#x80;&#128;&#x1F600;&#xFFFE;&#65",
             {"C:\xe2\x82\xac\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbe" "A"}},
        Case{"numeric references replaced", "&#0;&#xD800;&#x110000;&#99999999999999;",
             {"C:" + kFFFD + kFFFD + kFFFD + kFFFD}},
        Case{"longest named match", "&notin;&notit;&amp", {"C:\xe2\x88\x89\xc2\xacit;&"}},
        Case{"two code points", "&NotEqualTilde;", {"C:\xe2\x89\x82\xcc\xb8"}},
        Case{"attribute references, historical rule", "<a h='?a=1&copy=2&copy;&copyx&copy'>",
             {"S:a[h=?a=1&copy=2\xc2\xa9&copyx\xc2\xa9]"}},
        // CDATA only in foreign content.
        Case{"CDATA in foreign content", "<![CDATA[a<b]]]>", {"C:a<b]"}, State::Data, true},
        Case{"CDATA in HTML content", "<![CDATA[a<b]]>", {"#:[CDATA[a<b]]"}}));

// The sink switches the state the way the tree builder does after <title> and
// <script>, and an end tag closes the text only when it matches the last start tag.
TEST(TokenizerSwitching, SinkSwitchesTextStates) {
  struct Row {
    std::string input;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"<title>a<b>&amp;</title>x", {"S:title[]", "C:a<b>&", "E:title", "C:x", "EOF"}},
      {"<title>a</titlex></TITLE >", {"S:title[]", "C:a</titlex>", "E:title", "EOF"}},
      {"<script>a</scriptx><!--<script></script>--></script>b",
       {"S:script[]", "C:a</scriptx><!--<script></script>-->", "E:script", "C:b", "EOF"}},
      {"<script>a</script", {"S:script[]", "C:a</script", "EOF"}},
      // In escaped script data, "->" is text: "<script>" then opens a double escape.
      {"<script><!--a-><script></script>x</script>b",
       {"S:script[]", "C:<!--a-><script></script>x", "E:script", "C:b", "EOF"}},
      // "-->" ends the escape: "<script>" is then plain text.
      {"<script><!--a--><script>x</script>b",
       {"S:script[]", "C:<!--a--><script>x", "E:script", "C:b", "EOF"}},
      // Double escaped: "-<" may start "</script>", which falls back to escaped.
      {"<script><!--<script>a-</script>x</script>b",
       {"S:script[]", "C:<!--<script>a-</script>x", "E:script", "C:b", "EOF"}},
      {"<script><!--<script>--><script>x</script>b",
       {"S:script[]", "C:<!--<script>--><script>x", "E:script", "C:b", "EOF"}},
  };
  for (const Row& row : rows) {
    test::TokenRecorder sink;
    Tokenizer tokenizer(row.input, sink);
    sink.on_token = [&](const Token& t) {
      if (t.type != TokenType::StartTag) return;
      if (t.name == "title") tokenizer.SwitchTo(Tokenizer::State::RCDATA);
      if (t.name == "script") tokenizer.SwitchTo(Tokenizer::State::ScriptData);
    };
    tokenizer.Run();
    EXPECT_EQ(Brief(sink.tokens), row.expected) << row.input;
  }
}

TEST(TokenizerSwitching, LastStartTagMakesEndTagAppropriate) {
  for (bool set : {false, true}) {
    test::TokenRecorder sink;
    Tokenizer tokenizer("x</textarea>y", sink);
    tokenizer.SwitchTo(Tokenizer::State::RCDATA);
    if (set) tokenizer.SetLastStartTag("textarea");
    tokenizer.Run();
    std::vector<std::string> expected =
        set ? std::vector<std::string>{"C:x", "E:textarea", "C:y", "EOF"}
            : std::vector<std::string>{"C:x</textarea>y", "EOF"};
    EXPECT_EQ(Brief(sink.tokens), expected);
  }
}

// Text that holds no markup reaches the sink as one run, not a token a byte.
TEST(TokenizerRuns, TextComesAsOneToken) {
  for (const std::string input : {"plain text", "a < b", "x &nbsp y", "1 && 2", "a</>b"}) {
    test::TokenRecorder sink;
    Tokenizer tokenizer(input, sink);
    tokenizer.Run();
    EXPECT_EQ(sink.character_tokens, 1u) << input;
  }
}

// Many attributes on one tag, all with the same name, are all kept.
TEST(TokenizerRuns, ManyRepeatedAttributes) {
  std::string input = "<a";
  const size_t n = 20000;
  for (size_t i = 0; i < n; ++i) input += " x=" + std::to_string(i);
  input += ">";
  test::TokenRecorder sink;
  Tokenizer tokenizer(input, sink);
  tokenizer.Run();
  ASSERT_EQ(sink.tokens.size(), 2u);
  const auto& attrs = sink.tokens[0].attributes;
  ASSERT_EQ(attrs.size(), n);
  EXPECT_EQ(attrs.front().second, "0");
  EXPECT_EQ(attrs.back().second, std::to_string(n - 1));
}

}  // namespace
}  // namespace qv::html

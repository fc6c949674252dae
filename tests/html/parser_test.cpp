// What this parser does beyond (or against) the conformance suite: bytes kept as
// they are, repeated attributes kept, scripting on by default, adversarial depth,
// and the html5-dump tool.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "html/dump.h"
#include "html/parser.h"
#include "support/process.h"

namespace qv::html {
namespace {

struct DumpCase {
  const char* name;
  std::string input;
  bool scripting;
  std::string expected;  // the dump's lines under <body>, or the whole dump when it has <html>
};

std::string Body(const std::string& lines) {
  return "| <html>\n|   <head>\n|   <body>\n" + lines;
}

class ParseDump : public testing::TestWithParam<DumpCase> {};

TEST_P(ParseDump, GivesTree) {
  const DumpCase& c = GetParam();
  Document doc = Parse(c.input, ParseOptions{c.scripting});
  std::string expected =
      c.expected.rfind("| <html>", 0) == 0 || c.expected.rfind("| <!", 0) == 0 ? c.expected
                                                                              : Body(c.expected);
  EXPECT_EQ(DumpTree(doc.root()), expected) << "input: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseDump,
    testing::Values(
        DumpCase{"EmptyInput", "", true, ""},
        DumpCase{"InvalidUtf8InText", "<p>a\xff\xfe\x80 \xc0\xaf\xed\xa0\x80z", true,
                 "|     <p>\n|       \"a\xff\xfe\x80 \xc0\xaf\xed\xa0\x80z\"\n"},
        DumpCase{"InvalidUtf8InAttribute", "<a href='\xe9t\xe9\xf8'>x</a>", true,
                 "|     <a>\n|       href=\"\xe9t\xe9\xf8\"\n|       \"x\"\n"},
        DumpCase{"ValidUtf8Unchanged", "<p title=\xc3\xa9>\xe2\x82\xac", true,
                 "|     <p>\n|       title=\"\xc3\xa9\"\n|       \"\xe2\x82\xac\"\n"},
        DumpCase{"TruncatedUtf8AtEnd", "x\xe2\x82", true, "|     \"x\xe2\x82\"\n"},
        DumpCase{"RepeatedAttributesKeptInOrder", "<div b=1 a=2 b=3 B=4>", true,
                 "|     <div>\n|       a=\"2\"\n|       b=\"1\"\n|       b=\"3\"\n"
                 "|       b=\"4\"\n"},
        DumpCase{"RepeatedForeignAttribute", "<svg xlink:href=a xlink:href=b>", true,
                 "|     <svg svg>\n|       xlink href=\"a\"\n|       xlink href=\"b\"\n"},
        // A second <body> adds only keys the element lacks, each with all its occurrences.
        DumpCase{"BodyAttributesMerged", "<body a=1><body a=2 c=3 c=4>", true,
                 "| <html>\n|   <head>\n|   <body>\n|     a=\"1\"\n|     c=\"3\"\n"
                 "|     c=\"4\"\n"},
        DumpCase{"NoscriptIsTextWithScripting", "<noscript><img src=x></noscript>", true,
                 "| <html>\n|   <head>\n|     <noscript>\n|       \"<img src=x>\"\n|   <body>\n"},
        DumpCase{"NoscriptIsMarkupWithoutScripting", "<body><noscript><img src=x></noscript>",
                 false, "|     <noscript>\n|       <img>\n|         src=\"x\"\n"},
        DumpCase{"NullDroppedInBody", std::string("a\0b", 3), true, "|     \"ab\"\n"},
        DumpCase{"TemplateContents", "<template><td>x</template>", true,
                 "| <html>\n|   <head>\n|     <template>\n|       content\n|         <td>\n"
                 "|           \"x\"\n|   <body>\n"},
        // The shown option's copy is a deep clone: a template brings its contents.
        DumpCase{"SelectedContentCopiesTemplateContents",
                 "<select><button><selectedcontent></selectedcontent></button>"
                 "<option><template><b>x</b></template>y</option></select>",
                 true,
                 "|     <select>\n|       <button>\n|         <selectedcontent>\n"
                 "|           <template>\n|             content\n|               <b>\n"
                 "|                 \"x\"\n|           \"y\"\n|       <option>\n"
                 "|         <template>\n|           content\n|             <b>\n"
                 "|               \"x\"\n|         \"y\"\n"},
        DumpCase{"CrLfNormalised", "<p a='1\r\n2'>x\ry", true,
                 "|     <p>\n|       a=\"1\n2\"\n|       \"x\ny\"\n"},
        // "In column group" with no colgroup to close (a template's contents): each
        // other character is ignored on its own, and the whitespace among them goes in.
        DumpCase{"ColumnGroupInTemplateKeepsWhitespace", "<template><col>a b</template>c", true,
                 "| <html>\n|   <head>\n|     <template>\n|       content\n|         <col>\n"
                 "|         \" \"\n|   <body>\n|     \"c\"\n"},
        DumpCase{"ColumnGroupInTemplateMixedWhitespace", "<template><col> a\tb\nc\fd ", true,
                 "| <html>\n|   <head>\n|     <template>\n|       content\n|         <col>\n"
                 "|         \" \t\n\f \"\n|   <body>\n"},
        DumpCase{"ColumnGroupInTemplateNul", std::string("<template><col>a\0 b\0\0 ", 22), true,
                 "| <html>\n|   <head>\n|     <template>\n|       content\n|         <col>\n"
                 "|         \"  \"\n|   <body>\n"},
        DumpCase{"ColumnGroupInTemplateNoWhitespace", "<template><col>ab\0c", true,
                 "| <html>\n|   <head>\n|     <template>\n|       content\n|         <col>\n"
                 "|   <body>\n"},
        // With a colgroup to close, the rest of the text goes to "in table" whole.
        DumpCase{"ColumnGroupInTableFosterParentsTheRest", "<table><colgroup> a b\tc</table>",
                 true,
                 "|     \"a b\tc\"\n|     <table>\n|       <colgroup>\n|         \" \"\n"},
        DumpCase{"ColumnGroupInTableNul", std::string("<table><colgroup>\0a </table>", 28), true,
                 "|     \"a \"\n|     <table>\n|       <colgroup>\n"},
        DumpCase{"ColumnGroupInTemplatesTable",
                 "<template><table><colgroup> a b</table></template>", true,
                 "| <html>\n|   <head>\n|     <template>\n|       content\n|         \"a b\"\n"
                 "|         <table>\n|           <colgroup>\n|             \" \"\n|   <body>\n"}),
    [](const testing::TestParamInfo<DumpCase>& info) { return std::string(info.param.name); });

// Depth of the deepest node, walking without recursion.
size_t MaxDepth(const Node* root) {
  size_t max = 0, depth = 0;
  for (const Node* n = root->first_child; n;) {
    ++depth;
    max = std::max(max, depth);
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    while (n && !n->next_sibling) {
      n = n->parent;
      --depth;
      if (n == root) n = nullptr;
    }
    if (n) {
      n = n->next_sibling;
      --depth;
    }
  }
  return max;
}

std::string Repeat(std::string_view unit, size_t n) {
  std::string s;
  s.reserve(unit.size() * n);
  for (size_t i = 0; i < n; ++i) s.append(unit);
  return s;
}

struct DeepCase {
  const char* name;
  std::string input;
  size_t nodes;
  size_t depth;
};

class Adversarial : public testing::TestWithParam<DeepCase> {};

TEST_P(Adversarial, ParsesWithoutRecursion) {
  const DeepCase& c = GetParam();
  Document doc = Parse(c.input);
  EXPECT_EQ(CountNodes(doc.root()), c.nodes);
  EXPECT_EQ(MaxDepth(doc.root()), c.depth);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Adversarial,
    testing::Values(
        // The list of formatting elements keeps three equal <b>; every <b> stays open.
        DeepCase{"UnclosedB", Repeat("<b>", 100000) + "x", 100004, 100003},
        // Each level: table, tbody, tr, td.
        DeepCase{"NestedTables", Repeat("<table><tr><td>", 10000) + "x", 40004, 40003},
        // Each <p> closes the last one with its <b> and <i>, which text then reopens
        // while the reconstruction budget lasts: 256 plus one per four input bytes
        // (80,010), after the first <b> and <i>.
        DeepCase{"FormattingReconstructed", "<p><b><i>x" + Repeat("<p>x", 20000),
                 3 + 20001 * 2 + 2 + 256 + 80010 / 4, 6},
        // The first option's text is copied into <selectedcontent> once.
        DeepCase{"ManyOptionsShown", "<select><button><selectedcontent></button>" +
                 Repeat("<option>x", 20000), 3 + 3 + 1 + 20000 * 2, 6},
        // A <selectedcontent> inside an option never receives a copy (of itself).
        DeepCase{"SelectedContentInOption", "<select><option><selectedcontent>" +
                 Repeat("<option>x", 20000), 6 + 20000 * 2, 7},
        // Distinct attributes keep every <b> in the list of formatting elements.
        DeepCase{"DistinctFormatting", [] {
                   std::string s;
                   for (int i = 0; i < 50000; ++i) s += "<b id=" + std::to_string(i) + ">";
                   return s + "x";
                 }(), 50004, 50003},
        // End tags that match nothing below a special element, deep in the stack.
        DeepCase{"UnmatchedEndTags", "<z><div>" + Repeat("<y>", 100000) + Repeat("</z>", 100000),
                 100005, 100004},
        DeepCase{"UnmatchedForeignEndTags", "<svg>" + Repeat("<g>", 100000) +
                 Repeat("</x>", 100000), 100004, 100003}),
    [](const testing::TestParamInfo<DeepCase>& info) { return std::string(info.param.name); });

// The soft stack limit lowered to `bytes` while it lives, for the processes started
// meanwhile: a death test's child (this program started again) gets no more stack.
class StackLimit {
 public:
  explicit StackLimit(rlim_t bytes) {
    ok_ = getrlimit(RLIMIT_STACK, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = std::min(bytes, saved_.rlim_max);
    ok_ = ok_ && setrlimit(RLIMIT_STACK, &lowered) == 0;
  }
  ~StackLimit() {
    if (ok_) setrlimit(RLIMIT_STACK, &saved_);
  }
  StackLimit(const StackLimit&) = delete;
  StackLimit& operator=(const StackLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// 200,000 nested divs parsed, walked and taken apart in a process whose stack is 1 MiB:
// any of those steps that recursed with the depth, even at 16 bytes a level, would
// overflow it (a test's own 8 MiB would hold 500,000 such levels). bench/memory_bench.py
// runs 1,000,000 levels end to end.
TEST(DeepNesting, NestedDivsNeedNoStackForTheirDepth) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, under the limit
  constexpr size_t kDepth = 200000;
  const std::string input = Repeat("<div>", kDepth);
  StackLimit limit(rlim_t{1} << 20);
  ASSERT_TRUE(limit.ok());
  EXPECT_EXIT(
      {
        bool whole = false;
        {
          Document doc = Parse(input);
          // html, head, body + the divs; the divs hang under body (depth 2).
          whole = CountNodes(doc.root()) == kDepth + 3 && MaxDepth(doc.root()) == kDepth + 2;
        }
        std::_Exit(whole ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// ---- html5-dump ----

class Html5Dump : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("html5dump_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    page_ = (dir_ / "page.html").string();
    std::ofstream(page_) << "<!DOCTYPE html><noscript><b>x</b></noscript>";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string tool_ = std::string(QV_BINARY_DIR) + "/tools/html5-dump";
  std::filesystem::path dir_;
  std::string page_;
};

TEST_F(Html5Dump, DumpsFileAndStandardInput) {
  const std::string expected =
      "| <!DOCTYPE html>\n| <html>\n|   <head>\n|     <noscript>\n|       \"<b>x</b>\"\n"
      "|   <body>\n";
  qvtest::Outcome file = qvtest::RunProgram(tool_, {page_});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(file.out, expected);
  qvtest::Outcome in = qvtest::RunProgram("/bin/sh", {"-c", "\"$0\" < \"$1\"", tool_, page_});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, expected);
}

TEST_F(Html5Dump, ScriptOffParsesNoscriptContent) {
  qvtest::Outcome o = qvtest::RunProgram(tool_, {"--script-off", page_});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "| <!DOCTYPE html>\n| <html>\n|   <head>\n|     <noscript>\n|   <body>\n"
            "|     <b>\n|       \"x\"\n");
}

TEST_F(Html5Dump, CountAddsUpEveryFileNamed) {
  // doctype, html, head, noscript, text, body: six nodes per parse.
  qvtest::Outcome o = qvtest::RunProgram(tool_, {"--count", page_, page_, page_});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "18\n");
}

TEST_F(Html5Dump, UnreadableFileFails) {
  qvtest::Outcome o = qvtest::RunProgram(tool_, {(dir_ / "missing.html").string()});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("missing.html"), std::string::npos) << o.err;
  EXPECT_TRUE(o.out.empty());
}

}  // namespace
}  // namespace qv::html

#include "base/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Quote, EscapesQuotesBackslashesControlsAndBadUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\t\r\a\b\f\v", R"("\n\t\r\a\b\f\v")"},
      {std::string("\0\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff\xc3", R"("\xff\xc3")"},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"\xc2\x85", R"("\u0085")"},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate half
      {"\xe2\x82", R"("\xe2\x82")"},          // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

// C0, DEL and C1 controls, and the Unicode line and paragraph separators, in either
// encoding a terminal may read them; all other text, valid or not, is kept.
TEST(EscapeControls, WritesEveryByteOfAControlAsHex) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {std::string("\0\n\x1b[2J\x7f", 7), R"(\x00\x0a\x1b[2J\x7f)"},
      {"a\xc2\x9b" "31mb", R"(a\xc2\x9b31mb)"},  // CSI as UTF-8
      {"\xc2\x85", R"(\xc2\x85)"},                // NEL
      {"\xc2\x80\xc2\x9f", R"(\xc2\x80\xc2\x9f)"},
      {"\x9b" "31m", R"(\x9b31m)"},                  // stray byte read as CSI
      {"\x80\x9f", R"(\x80\x9f)"},
      {"x\xe2\x80\xa8y\xe2\x80\xa9", R"(x\xe2\x80\xa8y\xe2\x80\xa9)"},
      // Kept: the first letters past C1, other punctuation near U+2028, stray bytes
      // that are no control, and a cut sequence's lead byte.
      {"\xc2\xa0\xc3\xbc", "\xc2\xa0\xc3\xbc"},
      {"\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
      {"\xff\xa0\xc2", "\xff\xa0\xc2"},
      // A lead byte followed by a C1 byte that does not complete it: the C1 byte alone.
      {"\xe2\x80", "\xe2\\x80"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // an emoji holds 0x9f, and stays whole
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in), c.out) << Quote(c.in);
}

}  // namespace
}  // namespace qv

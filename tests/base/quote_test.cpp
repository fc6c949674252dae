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

}  // namespace
}  // namespace qv

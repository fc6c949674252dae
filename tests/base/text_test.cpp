// ASCII case folding and trimming: only the bytes named change, whatever the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/ascii.h"
#include "base/trim.h"

namespace qv {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiCapitals) {
  // A Latin-1 locale, where it exists, must change nothing either.
  std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1");
  EXPECT_EQ(AsciiLower("HTTP://Host.EXAMPLE/Path"), "http://host.example/path");
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC3\x89 @[`{"), "\xC3\x89t\xC3\x89 @[`{");
  EXPECT_EQ(AsciiLower(std::string("A\0B", 3)), std::string("a\0b", 3));
  std::setlocale(LC_CTYPE, "C");

  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Length", "content-length", true},
      {"text/HTML", "TEXT/html", true},
      {"", "", true},
      {"a", "", false},
      {"ab", "abc", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é are not ASCII
      {"@", "`", false},                // one apart from 'A'/'a' in the table
      {"[", "{", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " " << c.b;

  EXPECT_TRUE(StartsWithIgnoreCase("HTTPS://x", "https://"));
  EXPECT_TRUE(StartsWithIgnoreCase("http", "http"));
  EXPECT_FALSE(StartsWithIgnoreCase("htt", "http"));
  EXPECT_FALSE(StartsWithIgnoreCase(" http://", "http://"));
}

TEST(Trim, RemovesRunsOfTheGivenBytesAtEachEnd) {
  struct Case {
    std::string in, front, back, out;
  } cases[] = {
      {" \t v \t ", " \t", " \t", "v"},
      {"  ", " ", " ", ""},
      {"", " ", " ", ""},
      {"v", " ", " ", "v"},
      {" a b ", " ", " ", "a b"},
      {"\r v\r\n", " \t", " \t\r\n", "\r v"},  // each end has its own set
      {"\t\r\n", " \t", " \t\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in, c.front, c.back), c.out) << "[" << c.in << "]";
}

}  // namespace
}  // namespace qv

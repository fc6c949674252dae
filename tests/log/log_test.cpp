#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "log/count.h"
#include "log/quote.h"

namespace qv::log {
namespace {

const Error kErr{"boom"};
const std::optional<Error> kNone;

TEST(LogFormat, InfoPutsOneBlankBetweenEveryTwoPieces) {
  EXPECT_EQ(FormatInfo({"START Quorvane version:1.0"}), "START Quorvane version:1.0\n");
  EXPECT_EQ(FormatInfo({"Found ", 24, " items"}), "Found  24  items\n");
  EXPECT_EQ(FormatInfo({"Usage ", "./q", " [n]"}), "Usage  ./q  [n]\n");
  EXPECT_EQ(FormatInfo({1, kErr, Nil{}}), "1 boom <nil>\n");
  // The line feed is added even after one the message already has.
  EXPECT_EQ(FormatInfo({"a\n"}), "a\n\n");
  EXPECT_EQ(FormatInfo({}), "\n");
}

TEST(LogFormat, FatalPutsBlanksOnlyBetweenTwoNonTextPieces) {
  EXPECT_EQ(FormatFatal({"Usage ", "./q", " [n]"}), "Usage ./q [n]\n");
  EXPECT_EQ(FormatFatal({"Error: ", kNone}), "Error: <nil>\n");
  EXPECT_EQ(FormatFatal({"Error: ", kErr}), "Error: boom\n");
  EXPECT_EQ(FormatFatal({kErr}), "boom\n");
  EXPECT_EQ(FormatFatal({kErr, Nil{}, 7}), "boom <nil> 7\n");
  EXPECT_EQ(FormatFatal({kErr, "x", 7}), "boomx7\n");
  EXPECT_EQ(FormatFatal({int64_t{-3}, uint64_t{4}}), "-3 4\n");
  // No second line feed when the message already ends with one.
  EXPECT_EQ(FormatFatal({"done\n"}), "done\n");
  EXPECT_EQ(FormatFatal({Error{"e\n"}}), "e\n");
  EXPECT_EQ(FormatFatal({}), "\n");
}

TEST(LogFormat, TimePrefixIsLocalDateAndTime) {
  EXPECT_TRUE(std::regex_match(TimePrefix(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")));
}

// Standard error holds exactly one log line with this message.
testing::Matcher<const std::string&> IsOnlyLine(const std::string& message) {
  return testing::Truly([message](const std::string& err) {
    return std::regex_match(err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" + message + "\n"));
  });
}

TEST(LogDeathTest, FatalFromAnotherThreadEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        std::thread t([] { Fatal({"worker failed"}); });
        // The main thread never gets to finish: the fatal line ends everything.
        t.join();
        sleep(5);
        Info({"not reached"});
        _exit(0);
      },
      testing::ExitedWithCode(1), IsOnlyLine("worker failed"));
}

TEST(LogDeathTest, FatalRunsNoCleanUpAndFlushesNoOutput) {
  EXPECT_EXIT(
      {
        std::atexit([] { fputs("atexit ran", stderr); });
        fputs("buffered", stdout);  // stays in stdio's buffer
        Fatal({"bye"});
      },
      testing::ExitedWithCode(1), IsOnlyLine("bye"));
}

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

TEST(ParseCount, AcceptsSignedDecimalsAndNamesTheFirstProblem) {
  struct Case {
    std::string in;
    int64_t value;
    const char* reason;  // null when accepted
  } cases[] = {
      {"5", 5, nullptr},
      {"+5", 5, nullptr},
      {"005", 5, nullptr},
      {"-5", -5, nullptr},
      {"0", 0, nullptr},
      {"9223372036854775807", INT64_MAX, nullptr},
      {"-9223372036854775808", INT64_MIN, nullptr},
      {"", 0, "invalid syntax"},
      {"+", 0, "invalid syntax"},
      {"-", 0, "invalid syntax"},
      {"+-5", 0, "invalid syntax"},
      {" 5", 0, "invalid syntax"},
      {"5 ", 0, "invalid syntax"},
      {"5x", 0, "invalid syntax"},
      {"1e3", 0, "invalid syntax"},
      {"0x10", 0, "invalid syntax"},
      {"1_000", 0, "invalid syntax"},
      {"1.0", 0, "invalid syntax"},
      {"9223372036854775808", 0, "value out of range"},
      {"-9223372036854775809", 0, "value out of range"},
      {"18446744073709551615", 0, "value out of range"},
      {"99999999999999999999", 0, "value out of range"},
      // Past 64 unsigned bits the scan stops, so a later bad character is not seen;
      // a signed overflow is only judged after the whole text.
      {"99999999999999999999x", 0, "value out of range"},
      {"18446744073709551615x", 0, "invalid syntax"},
      {"9223372036854775808x", 0, "invalid syntax"},
  };
  for (const auto& c : cases) {
    Result<int64_t> r = ParseCount(c.in);
    if (!c.reason) {
      ASSERT_TRUE(r.ok()) << c.in;
      EXPECT_EQ(*r, c.value) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().message, "ParseCount: parsing " + Quote(c.in) + ": " + c.reason);
    }
  }
}

}  // namespace
}  // namespace qv::log

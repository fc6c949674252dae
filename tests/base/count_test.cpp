#include "base/count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/quote.h"

namespace qv {
namespace {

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
}  // namespace qv

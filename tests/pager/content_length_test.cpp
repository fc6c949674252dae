/*
 * Checks the verdict on all Content-Length values of one answer taken together, each of which may
 * itself be a comma-separated list. Accepted values yield no error; otherwise the exact message is
 * compared, so the tables also fix which value gets the blame.
 */
#include "pager/answer/content_length.h"

#include <gtest/gtest.h>

namespace qv::pager {
namespace {

// Values are compared as numbers, not as text: "012", "12" and "0012" agree. Of 12, 12, 13 and 14,
// the message names 12 and 13, the first pair that differs.
TEST(ContentLengthError, OneValidDecimalValueOrTheFirstFault) {
  const std::string invalid = "malformed HTTP response: invalid Content-Length value ";
  // The quoted part is the faulty list element alone, "+12" out of "12, +12", but the whole value
  // where a list has no elements, as in " , ".
  const struct {
    std::vector<std::string> values;
    std::string error;  // empty when accepted
  } cases[] = {
      {{}, ""},
      {{"12"}, ""},
      {{"12", "12"}, ""},
      {{"12, 12", "12"}, ""},
      {{"012", "12", "0012"}, ""},
      {{"0", "00"}, ""},
      {{"12,, 12 ,"}, ""},  // empty list elements are no values
      {{"12", "5"}, R"(malformed HTTP response: conflicting Content-Length values "12" and "5")"},
      {{"12, 5"}, R"(malformed HTTP response: conflicting Content-Length values "12" and "5")"},
      {{"12", "12", "13", "14"}, R"(malformed HTTP response: conflicting Content-Length values "12" and "13")"},
      {{"9223372036854775807"}, ""},  // the largest the client holds
      {{"009223372036854775807", "9223372036854775807"}, ""},
      {{"12", "12x"}, invalid + R"("12x")"},
      {{"12", "+12"}, invalid + R"("+12")"},
      {{"5", "\x1b"}, invalid + R"("\x1b")"},
      {{"+100"}, invalid + R"("+100")"},
      {{"100abc"}, invalid + R"("100abc")"},
      {{"100 12000"}, invalid + R"("100 12000")"},
      {{"-5"}, invalid + R"("-5")"},
      {{"0x10"}, invalid + R"("0x10")"},
      {{"1e3"}, invalid + R"("1e3")"},
      {{"99999999999999999999"}, invalid + R"("99999999999999999999")"},
      {{"9223372036854775808"}, invalid + R"("9223372036854775808")"},
      {{""}, invalid + R"("")"},
      {{" , "}, invalid + R"(" , ")"},
      {{"12", ""}, invalid + R"("")"},
      {{"12, +12"}, invalid + R"("+12")"},
      {{"12x", "5"}, invalid + R"("12x")"},  // the first fault, whatever follows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    auto error = ContentLengthError(c.values);
    EXPECT_EQ(error ? error->message : "", c.error);
  }
}

}  // namespace
}  // namespace qv::pager

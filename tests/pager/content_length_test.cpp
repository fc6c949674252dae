#include "pager/content_length.h"

#include <gtest/gtest.h>

namespace qv::pager {
namespace {

TEST(ConflictingContentLength, SameDecimalValueOrTheFirstTwoThatDiffer) {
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
      {{"12", "12x"}, R"(malformed HTTP response: conflicting Content-Length values "12" and "12x")"},
      {{"12", "+12"}, R"(malformed HTTP response: conflicting Content-Length values "12" and "+12")"},
      {{"5", "\x1b"}, R"(malformed HTTP response: conflicting Content-Length values "5" and "\x1b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    auto error = ConflictingContentLength(c.values);
    EXPECT_EQ(error ? error->message : "", c.error);
  }
}

}  // namespace
}  // namespace qv::pager

#include "run/fetch_address.h"

#include <gtest/gtest.h>

namespace {

TEST(FetchAddress, TurnsTheSixMarkupReferencesBack) {
  struct Case {
    std::string link, address;
  } cases[] = {
      {"http://h/video/1", "http://h/video/1"},
      {"http://h/video/1?a=1&amp;b=2", "http://h/video/1?a=1&b=2"},
      {"&amp;&#39;&lt;&gt;&#34;&#13;", "&'<>\"\r"},
      {"&amp;lt;", "&lt;"},         // one pass: the result is not read again
      {"&amp;amp;", "&amp;"},
      {"&nbsp;&#38;&AMP;&#x26;&amp", "&nbsp;&#38;&AMP;&#x26;&amp"},  // not ours: left as is
      {"a&b", "a&b"},
      {"&", "&"},
      {"&&amp;", "&&"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::run::FetchAddress(c.link), c.address) << c.link;
}

}  // namespace

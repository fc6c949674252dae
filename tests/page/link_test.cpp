#include "page/link.h"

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
  for (const auto& c : cases) EXPECT_EQ(qv::page::FetchAddress(c.link), c.address) << c.link;
}

// An address of our own goes into the gallery escaped and is fetched as it was.
TEST(EscapedLink, FromAddressEscapesAndComesBack) {
  struct Case {
    std::string address, markup;
  } cases[] = {
      {"https://site.example/2", "https://site.example/2"},
      {"http://h/x?a=1&b='2'", "http://h/x?a=1&amp;b=&#39;2&#39;"},
      {"http://h/<\"\r>", "http://h/&lt;&#34;&#13;&gt;"},
  };
  for (const auto& c : cases) {
    auto link = qv::page::EscapedLink::FromAddress(c.address);
    EXPECT_EQ(link.Markup(), c.markup);
    EXPECT_EQ(link.Address(), c.address);
  }
  // A link from markup is kept byte for byte.
  auto fromMarkup = qv::page::EscapedLink::FromMarkup("http://h/v?a=1&amp;b=2");
  EXPECT_EQ(fromMarkup.Markup(), "http://h/v?a=1&amp;b=2");
  EXPECT_EQ(fromMarkup.Address(), "http://h/v?a=1&b=2");
}

}  // namespace

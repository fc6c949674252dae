#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "page/page.h"

namespace qv::page {
namespace {

using testing::UnorderedElementsAreArray;

std::unique_ptr<Page> PageOf(std::string_view markup) {
  return PageOfText(qv::page::EscapedLink::FromMarkup("http://h/"), std::make_shared<const std::string>(markup));
}

std::vector<std::string> Keys(const LinkMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) {
    EXPECT_EQ(k, v);
    out.push_back(k);
  }
  return out;
}

struct ItemsCase {
  const char* name;
  const char* markup;
  std::vector<std::string> want;
};

TEST(GetItems, LinksOfListingEntries) {
  const ItemsCase cases[] = {
      {"no entries", R"(<p>nothing</p><a href="/lone">x</a>)", {}},
      {"entries without anchors", R"(<div class="Timestream-item"><img src="/i.png"></div>)", {}},
      {"one entry",
       R"(<div class="Timestream-item"><a href="/p/1" class="t"><img src="/i.png">One</a></div>)",
       {"/p/1"}},
      {"repeated links held once",
       R"(<ul><li class="Timestream-item"><a href="/p/1">a</a><a href="/p/1">b</a></li>
              <li class="Timestream-item"><a href="/p/2">c</a></li>
              <li class="Timestream-item"><a href="/p/1">d</a></li></ul>)",
       {"/p/1", "/p/2"}},
      {"anchors outside ignored",
       R"(<a href="/top">t</a><div class="Timestream-item"><a href="/in">i</a></div><a href="/bottom">b</a>)",
       {"/in"}},
      {"class among others",
       R"(<div class="x Timestream-item  y"><a href="/yes">y</a></div>
          <div class="timestream-item"><a href="/case">c</a></div>
          <div class="Timestream-items"><a href="/more">m</a></div>
          <a class="Timestream-item" href="/self">s</a>)",
       {"/yes"}},
      {"nested entries", R"(<div class="Timestream-item"><div class="Timestream-item"><a href="/n">n</a></div></div>)",
       {"/n"}},
      {"data-href before href", R"(<div class="Timestream-item"><a data-href="/d" href="/h">x</a></div>)",
       {"/d"}},
      {"ampersand kept as reference",
       R"(<div class="Timestream-item"><a href="/p?a=1&amp;b=2">x</a><a href="/q?c=3&d=4">y</a></div>)",
       {"/p?a=1&amp;b=2", "/q?c=3&amp;d=4"}},
      {"apostrophes in the page", R"(<div class="Timestream-item"><a href='/apos'>x</a></div>)",
       {"/apos"}},
      {"anchor inside noscript not found",
       R"(<div class="Timestream-item"><noscript><a href="/ns">x</a></noscript><a href="/real">r</a></div>)",
       {"/real"}},
      {"upper-case tags and attributes",
       R"(<DIV CLASS="Timestream-item"><A HREF="/up">x</A></DIV>)", {"/up"}},
      {"href found further on in the anchor",
       R"(<div class="Timestream-item"><a name="n"><link href="/l"></a></div>)", {"/l"}},
      {"repeated class attribute", R"(<div class="a" class="Timestream-item"><a href="/r">x</a></div>)",
       {"/r"}},
  };
  for (const auto& c : cases) {
    auto page = PageOf(c.markup);
    LinkMap& got = page->GetItems();
    EXPECT_EQ(&got, &page->Hrefs) << c.name;
    EXPECT_THAT(Keys(got), UnorderedElementsAreArray(c.want)) << c.name;
  }
}

TEST(GetItems, MergesIntoExistingLinksAndAddsNothingTwice) {
  auto page = PageOf(R"(<div class="Timestream-item"><a href="/a">a</a><a href="/b">b</a></div>)");
  page->Hrefs.emplace("/old", "/old");
  page->GetItems();
  LinkMap& again = page->GetItems();
  EXPECT_EQ(&again, &page->Hrefs);
  EXPECT_THAT(Keys(again), UnorderedElementsAreArray({"/old", "/a", "/b"}));
}

TEST(GetItemsDeathTest, EntryWithoutLinkEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* pages[] = {
      R"(<div class="Timestream-item"><a name="anchor">x</a></div>)",
      R"(<div class="Timestream-item"><a href="/ok">ok</a><a>none</a></div>)",
      // A quotation mark inside a value is escaped, so it cannot pose as a link.
      R"(<div class="Timestream-item"><a data-x='href="/q"'>x</a></div>)",
  };
  for (const char* markup : pages) {
    auto page = PageOf(markup);
    EXPECT_EXIT(page->GetItems(), testing::ExitedWithCode(1),
                "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} Not found\n$")
        << markup;
  }
}

}  // namespace
}  // namespace qv::page

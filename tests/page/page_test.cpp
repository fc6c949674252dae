// The record made from a text: its tree is built only when something reads it.
#include "page/page.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv::page {
namespace {

pager::PageText TextOf(const std::string& s) { return std::make_shared<const std::string>(s); }

TEST(PageOfText, KeepsTheTextAndParsesOnFirstRead) {
  pager::PageText text = TextOf(R"(<div class="Timestream-item"><a href="/v/1">x</a></div>)");
  auto p = PageOfText(EscapedLink::FromMarkup("http://h/video/1"), text);
  EXPECT_EQ(p->Url.Markup(), "http://h/video/1");
  EXPECT_EQ(p->Type, "video");
  EXPECT_EQ(p->Text, text);  // the same text, not a copy
  EXPECT_FALSE(p->IsParsed());
  const html::Document* first = &p->Dom();
  EXPECT_TRUE(p->IsParsed());
  EXPECT_EQ(&p->Dom(), first);  // parsed once
  EXPECT_EQ(p->GetItems(), (LinkMap{{"/v/1", "/v/1"}}));
}

TEST(PageOfText, EmptyTextGivesTheBareTree) {
  auto p = PageOfText(EscapedLink::FromMarkup("http://h"), TextOf(""));
  const html::Node* html = p->Dom().root()->first_child;
  ASSERT_NE(html, nullptr);
  EXPECT_TRUE(html->IsElement("html"));
  ASSERT_NE(html->first_child, nullptr);
  EXPECT_TRUE(html->first_child->IsElement("head"));
  ASSERT_NE(html->last_child, nullptr);
  EXPECT_TRUE(html->last_child->IsElement("body"));
  EXPECT_EQ(html->last_child->first_child, nullptr);
}

TEST(VideoUriOf, ReadsTheRawTextAndNeverBuildsTheTree) {
  auto embedPage = PageOfText(EscapedLink::FromMarkup("http://h/embed/1"),
                              TextOf(R"(<html><script>var c = {"videoUri": "http://v/1.mp4"};</script>)"));
  EXPECT_EQ(VideoUriOf(*embedPage), "http://v/1.mp4");
  EXPECT_FALSE(embedPage->IsParsed());
}

}  // namespace
}  // namespace qv::page

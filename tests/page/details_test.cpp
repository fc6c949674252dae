// A post's kind and details, from page texts made into records in place (no fetch).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "page/page.h"
#include "support/log_lines.h"

namespace {

using qv::page::Page;

std::unique_ptr<Page> Parsed(const std::string& url, const std::string& text) {
  return qv::page::PageOfText(qv::page::EscapedLink::FromMarkup(url), std::make_shared<const std::string>(text));
}

TEST(KindOf, FromTheAddressAlone) {
  struct Case {
    std::string url, kind;
  } cases[] = {
      {"http://h/video/1", "video"},
      {"http://h/pictures/1", "pictures"},
      {"http://h/pictures/1/video/2", "video"},  // video is tested first
      {"http://h/x?next=/video/1", "video"},
      {"http://h/x#/pictures/", "pictures"},
      {"http://h/Video/1", ""},
      {"http://h/videos/1", ""},
      {"http://h/video", ""},
      {"http://h/picture/1", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::page::KindOf(c.url), c.kind) << c.url;
}

TEST(GetInfo, ReadsDescriptionAndPreviewImage) {
  struct Case {
    const char* label;
    std::string head;
    std::string title, thumbnail;
  } cases[] = {
      {"both", R"(<meta name="description" content="D"><meta property="og:image" content="I">)", "D", "I"},
      {"neither", "", "", ""},
      {"no content attributes", R"(<meta name="description"><meta property="og:image">)", "", ""},
      {"empty content", R"(<meta name="description" content=""><meta property="og:image" content="I">)", "", "I"},
      {"first of two in document order",
       R"(<meta name="description" content="one"><meta name="description" content="two">)", "one", ""},
      {"upper-case tag and attribute names", R"(<META NAME="description" CONTENT="U">)", "U", ""},
      {"value differs in case", R"(<meta name="Description" content="X">)", "", ""},
      {"value with a blank", R"(<meta name="description " content="X">)", "", ""},
      {"references decoded", R"(<meta name="description" content="a &amp; b &lt;c&gt; &#39;d&#39;">)",
       "a & b <c> 'd'", ""},
      {"line ends made LF", "<meta name=\"description\" content=\"a\r\nb\rc\">", "a\nb\nc", ""},
      {"name repeated: any entry counts", R"(<meta name="x" name="description" content="R">)", "R", ""},
      {"content attribute repeated: first wins",
       R"(<meta property="og:image" content="1" content="2">)", "", "1"},
      {"in the body", R"(</head><body><p><meta name="description" content="B">)", "B", ""},
  };
  for (const auto& c : cases) {
    auto p = Parsed("http://h/pictures/1", "<!doctype html><html><head>" + c.head + "</head><body></body></html>");
    p->GetInfo();
    EXPECT_EQ(p->Title, c.title) << c.label;
    EXPECT_EQ(p->Thumbnail, c.thumbnail) << c.label;
  }
}

TEST(GetByType, PicturesAndMissingEmbedOnlyLog) {
  struct Case {
    std::string url, text, line;
  } cases[] = {
      {"http://h/pictures/1", R"(<meta name="description" content="P">)", "Pictures not implemented yet"},
      {"http://h/video/1", R"(<meta name="description" content="P">)", "embed_video_url Not found in page"},
      {"http://h/video/1", R"(<meta name="description" content="P"><meta name="embed_video_url">)",
       "embed_video_url Not found in page"},
      {"http://h/video/1", R"(<meta name="description" content="P"><meta name="Embed_video_url" content="x">)",
       "embed_video_url Not found in page"},
  };
  for (const auto& c : cases) {
    auto p = Parsed(c.url, c.text);
    testing::internal::CaptureStderr();
    p->GetByType();
    EXPECT_EQ(qvtest::LogMessages(testing::internal::GetCapturedStderr()),
              std::vector<std::string>{c.line}) << c.text;
    EXPECT_EQ(p->Title, "P");
    EXPECT_EQ(p->VideoUri, "");
    EXPECT_FALSE(p->EmbedUrl.has_value());
    EXPECT_TRUE(p->Hrefs.empty());
  }
}

// A video post names its embed page and fetches nothing: whoever runs the post fetches
// it. The post's text and tree are gone by then.
TEST(GetByType, VideoPostNamesItsEmbedPageWithoutFetchingIt) {
  auto p = Parsed("http://h/video/1",
                  R"(<meta name="description" content="V"><meta name="embed_video_url" content="http://h/embed/1?a&amp;b">)");
  std::weak_ptr<const std::string> text = p->Text;
  testing::internal::CaptureStderr();
  p->GetByType();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p->Title, "V");
  EXPECT_EQ(p->EmbedUrl, std::optional<std::string>("http://h/embed/1?a&b"));
  EXPECT_EQ(p->VideoUri, "");
  EXPECT_TRUE(text.expired());
  EXPECT_FALSE(p->IsParsed());
}

TEST(GetByType, PageOfNeitherKindGathersItsOwnLinks) {
  auto p = Parsed("http://h/channel/1",
                  R"(<meta name="description" content="C"><div class="Timestream-item"><a href="/v?a=1&amp;b=2">x</a></div>)");
  testing::internal::CaptureStderr();
  p->GetByType();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p->Title, "C");
  EXPECT_EQ(p->Hrefs, (qv::page::LinkMap{{"/v?a=1&amp;b=2", "/v?a=1&amp;b=2"}}));
}

TEST(Page, ReleaseContentDropsTextAndTreeKeepsDetails) {
  auto p = Parsed("http://h/pictures/1", R"(<meta name="description" content="T">)");
  testing::internal::CaptureStderr();
  p->GetByType();
  testing::internal::GetCapturedStderr();
  std::weak_ptr<const std::string> text = p->Text;
  p->ReleaseContent();
  EXPECT_TRUE(text.expired());
  EXPECT_FALSE(p->IsParsed());
  EXPECT_EQ(p->Title, "T");
  EXPECT_EQ(p->Url.Markup(), "http://h/pictures/1");
}

}  // namespace

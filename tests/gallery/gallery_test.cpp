// The gallery text, byte for byte, from hand-made records.
#include "gallery/gallery.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gallery/record.h"

namespace {

using qv::page::Page;
using qvtest::Record;

// Compares the text made by GetHTML and the Append functions with text put together here from a
// frame and sections. Records are built by hand, sub-pages are added to them, and the expected
// text is written already escaped, so the tests do not lean on the gallery's own escaping. A
// record of empty type is wrapped in the prefix and footer, one of type video or pictures is a
// bare section, and sub-pages follow their parent's section. Where several sub-pages are added,
// the checks accept whatever order the map gives them.
const std::string kHeading = qv::gallery::PageHeading;
// Uses kHeading while being initialised, so it must stay below it: constants in one source file
// are initialised from the top down.
const std::string kPrefix = "<!doctype html><html><head><title>" + kHeading +
                            "</title><style>html {text-align: center} footer {padding: 40px}"
                            "</style></head><body><h1>" +
                            kHeading + "</h1>";
const std::string kFooter = "<br><br><footer>Made by Quorvane (Ormundvale)</footer></body></html>";

// Pieces written out as the gallery must hold them (already escaped where needed).
std::string Section(const std::string& url, int n, const std::string& title,
                    const std::string& imageLink, const std::string& thumbnail) {
  return "<hr><section><a href=\"" + url + "\" target=\"blank\"><h1>" + std::to_string(n) + ". " +
         title + "</a></h1><br><a href=\"" + imageLink + "\" target=\"blank\"><img src=\"" +
         thumbnail + "\" style=\"width:25%\"></a></section>";
}

TEST(Gallery, FrontPageWithVideoAndPicturesPosts) {
  const std::string base = "http://timestream.example";
  auto front = Record(base, "");
  // Already holds &amp; because Record takes the address as markup, so the same string serves as
  // input and as expected text.
  const std::string v = base + "/video/7?a=1&amp;b=2";
  const std::string q = base + "/pictures/9";
  front->SubPages.Add(Record(v, "video", "Dogs & cats", "http://img/7.jpg", "http://cdn/7.mp4"));
  front->SubPages.Add(Record(q, "pictures", "Pictures here", "http://img/9.jpg"));

  // The sub-pages come in an order of no promise; either is numbered 1, 2 as written.
  auto video = [&](int n) { return Section(v, n, "Dogs &amp; cats", "http://cdn/7.mp4", "http://img/7.jpg"); };
  // With no video address the image links to the post's own page, hence q in both places.
  auto pictures = [&](int n) { return Section(q, n, "Pictures here", q, "http://img/9.jpg"); };
  const std::string head = kPrefix + Section(base, 0, "", base, "");
  const std::string videoFirst = head + video(1) + pictures(2) + kFooter;
  const std::string picturesFirst = head + pictures(1) + video(2) + kFooter;
  std::string got = qv::gallery::GetHTML(*front, 0);
  EXPECT_TRUE(got == videoFirst || got == picturesFirst) << got;
}

// The text between the front page's section and the footer, cut at each section's
// start; each piece with the link and the number its heading holds.
struct Cut {
  std::string link;
  long number = -1;
  std::string text;
};
// Each piece runs from one section opening to the next, and the last one to the end of the body. A
// body without sections gives an empty list.
std::vector<Cut> CutSections(const std::string& body) {
  const std::string open = "<hr><section><a href=\"";
  std::vector<Cut> cuts;
  for (size_t at = body.find(open); at != std::string::npos;) {
    // The search starts past the current opening, or it would find the same one again.
    size_t next = body.find(open, at + open.size());
    Cut c;
    c.text = body.substr(at, next == std::string::npos ? std::string::npos : next - at);
    size_t linkEnd = c.text.find('"', open.size());
    c.link = c.text.substr(open.size(), linkEnd - open.size());
    // The 4 steps over the tag itself. stol then stops at the dot, so a heading of "12. T" gives
    // 12.
    size_t digits = c.text.find("<h1>") + 4;
    c.number = std::stol(c.text.substr(digits));
    cuts.push_back(c);
    at = next;
  }
  return cuts;
}

TEST(Gallery, SubPagesAreNumberedOneToNInTheOrderWritten) {
  const std::string base = "http://h";
  for (int posts : {1, 3, 40}) {
    SCOPED_TRACE(posts);
    auto front = Record(base, "");
    std::set<std::string> links;
    for (int i = 0; i < posts; ++i) {
      // The factor keeps the links distinct while spreading their numbers: 0, 7919, 15838 and so
      // on.
      std::string link = base + "/video/" + std::to_string(i * 7919);
      links.insert(link);
      front->SubPages.Add(Record(link, "video", "T" + link, "i" + link));
    }
    const std::string head = kPrefix + Section(base, 0, "", base, "");
    std::string got = qv::gallery::GetHTML(*front, 0);
    // Has to stop the test on failure, since the lengths of both ends are subtracted from the
    // text's size below and a shorter text would wrap around.
    ASSERT_TRUE(got.starts_with(head) && got.ends_with(kFooter)) << got;
    std::vector<Cut> cuts = CutSections(got.substr(head.size(), got.size() - head.size() - kFooter.size()));
    ASSERT_EQ(cuts.size(), links.size());
    // Equal counts, known links and no link twice together prove that each post was written
    // exactly once.
    std::set<std::string> seen;
    for (size_t i = 0; i < cuts.size(); ++i) {
      const Cut& c = cuts[i];
      EXPECT_EQ(c.number, static_cast<long>(i + 1)) << "sections are numbered 1, 2, ... as written";
      EXPECT_TRUE(links.count(c.link)) << c.link;
      EXPECT_TRUE(seen.insert(c.link).second) << "twice: " << c.link;
      EXPECT_EQ(c.text, Section(c.link, static_cast<int>(i + 1), "T" + c.link, c.link, "i" + c.link));
    }
  }
}

TEST(Gallery, FrontPageAloneIsFramedSectionZero) {
  auto front = Record("http://h", "");
  EXPECT_EQ(qv::gallery::GetHTML(*front, 0), kPrefix + Section("http://h", 0, "", "http://h", "") + kFooter);
}

// The address passes through as it stands because it is markup already; escaping it again would
// turn &amp; into &amp;amp;. In the other fields a carriage return becomes &#13; while the line
// feed stays.
TEST(Gallery, EscapesFieldsButNotUrl) {
  auto post = Record("http://h/video/1?x=&amp;&lt;", "video", "<b>\"Tom\" & 'Jerry'\r\n</b>",
                     "http://i/?a=1&b=<2>", "http://v/?a=1&b='2'");
  EXPECT_EQ(qv::gallery::GetHTML(*post, 3),
            Section("http://h/video/1?x=&amp;&lt;", 3,
                    "&lt;b&gt;&#34;Tom&#34; &amp; &#39;Jerry&#39;&#13;\n&lt;/b&gt;",
                    "http://v/?a=1&amp;b=&#39;2&#39;", "http://i/?a=1&amp;b=&lt;2&gt;"));
}

// The scheme may be in either case and is written as given, but both slashes must follow it and
// nothing may come before it. Any other value falls back to the post's own address, so the image
// still has a link.
TEST(Gallery, ImageLinksToVideoOnlyForWebAddresses) {
  const std::string url = "http://h/video/1";
  struct Case {
    std::string video;
    std::string link;  // as written into the gallery
  } cases[] = {
      {"http://cdn/1.mp4", "http://cdn/1.mp4"},
      {"https://cdn/1.mp4", "https://cdn/1.mp4"},
      {"HTTPS://cdn/1.mp4", "HTTPS://cdn/1.mp4"},
      {"Http://cdn/1.mp4", "Http://cdn/1.mp4"},
      {"", url},
      {"javascript:alert(1)", url},
      {"JavaScript://%0aalert(1)", url},
      {"data:text/html,<script>alert(1)</script>", url},
      {" http://cdn/1.mp4", url},
      {"http:/cdn/1.mp4", url},
      {"ftp://cdn/1.mp4", url},
      {"//cdn/1.mp4", url},
      {"http:", url},
  };
  for (const auto& c : cases) {
    auto post = Record(url, "video", "t", "i", c.video);
    EXPECT_EQ(qv::gallery::GetHTML(*post, 1), Section(url, 1, "t", c.link, "i")) << c.video;
  }
}

// The frame goes with the empty type, not with being outermost. The inner section keeps its number
// 1 inside its own prefix and footer, and the outer footer comes last.
TEST(Gallery, PostOfEmptyKindIsFramedInsideFrontPage) {
  auto front = Record("http://h", "");
  front->SubPages.Add(Record("http://h/channel/2", "", "Channel", "c.png"));
  EXPECT_EQ(qv::gallery::GetHTML(*front, 0),
            kPrefix + Section("http://h", 0, "", "http://h", "") + kPrefix +
                Section("http://h/channel/2", 1, "Channel", "http://h/channel/2", "c.png") +
                kFooter + kFooter);
}

TEST(Gallery, SubPagesOfSubPagesFollowTheirSectionNumberedFromOne) {
  auto front = Record("http://h", "pictures");
  auto post = Record("http://h/video/1", "video", "A");
  // The nested record is added before the post is moved into the front page, as the pointer is
  // empty afterwards. Its section is numbered 1 again because each record counts its own
  // sub-pages.
  post->SubPages.Add(Record("http://h/video/2", "video", "B"));
  front->SubPages.Add(std::move(post));
  EXPECT_EQ(qv::gallery::GetHTML(*front, 0),
            Section("http://h", 0, "", "http://h", "") +
                Section("http://h/video/1", 1, "A", "http://h/video/1", "") +
                Section("http://h/video/2", 1, "B", "http://h/video/2", ""));
}

// A run makes the gallery as its posts come: the front page's head, each post's part
// whole (its own sub-pages, a framed one's frame) with the number given, the tail.
TEST(Gallery, MadeInPiecesAsThePostsCome) {
  auto front = Record("http://h", "");
  auto post = Record("http://h/video/1", "video", "A & B", "a.png", "http://cdn/1.mp4");
  post->SubPages.Add(Record("http://h/video/2", "video", "C"));
  auto channel = Record("http://h/channel/3", "", "Channel", "c.png");
  std::string out;
  // Head and tail must enclose the parts. The caller gives the numbers 1 and 2 here, while the
  // sub-page inside the second part still gets 1.
  qv::gallery::AppendHead(out, *front, 0);
  qv::gallery::AppendWhole(out, *channel, 1);
  qv::gallery::AppendWhole(out, *post, 2);
  qv::gallery::AppendTail(out, *front);
  EXPECT_EQ(out, kPrefix + Section("http://h", 0, "", "http://h", "") + kPrefix +
                     Section("http://h/channel/3", 1, "Channel", "http://h/channel/3", "c.png") + kFooter +
                     Section("http://h/video/1", 2, "A &amp; B", "http://cdn/1.mp4", "a.png") +
                     Section("http://h/video/2", 1, "C", "http://h/video/2", "") + kFooter);
}

// Posts whose fields need escaping, a video address that may not become a link, and
// numbers of two digits: the gallery is made in a block of its own length and the line
// end.
TEST(Gallery, BlockTakesTheGalleryOfPostsReadAtItsOwnLength) {
  const std::string base = "http://timestream.example";
  auto front = Record(base, "");
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(i);
    front->SubPages.Add(Record(base + "/video/" + id + "?a&amp;b", "video", "<b>" + id + "</b> & \"it's\"\r",
                               base + "/t/" + id + ".png?w=1&h=2", i % 2 ? "javascript:x" : "https://m/" + id + "&"));
  }
  std::string made;
  qv::gallery::GetHTML(*front, 0, made);
  // The one spare byte is for the line end. An estimate that missed the growth from escaping, the
  // replaced links or the second digit of 10 and 11 would leave a different capacity.
  EXPECT_EQ(made.capacity(), made.size() + 1);
}

TEST(Gallery, DeepChainOfRecordsDoesNotExhaustTheStack) {
  constexpr int kDepth = 200000;
  auto root = Record("r", "video");
  Page* tail = root.get();
  for (int i = 0; i < kDepth; ++i) {
    auto next = Record("p", "video");
    // Taken before the move empties next, so the chain can go on from the record now held by the
    // map.
    Page* raw = next.get();
    tail->SubPages.Add(std::move(next));
    tail = raw;
  }
  std::string text = qv::gallery::GetHTML(*root, 0);
  // The names r and p and the numbers 0 and 1 are one character each and no record is framed, so
  // all 200001 sections have the same length.
  EXPECT_EQ(text.size(), (kDepth + 1) * Section("p", 1, "", "p", "").size());
  // The records' destructors do not nest either: the map takes them apart from the top.
}

}  // namespace

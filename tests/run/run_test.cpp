// The run in this process on a fake transport: the walk, the post tasks and the
// gallery, with no sockets and no sleeps.
#include "run/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gallery/gallery.h"
#include "run/deadline.h"
#include "run/fake_site.h"
#include "run/listing_walk.h"
#include "support/fake_transport.h"
#include "support/log_lines.h"

namespace {

using qvtest::Base;
using qvtest::Embed;
using qvtest::Listing;
using qvtest::Post;

// A site of `posts` video posts, 24 on the front page and 24 on each listing page.
void VideoSite(qvtest::FakeTransport& site, int posts) {
  std::vector<std::vector<std::string>> pages(1);
  for (int i = 0; i < posts; ++i) {
    if (pages.back().size() == 24) pages.emplace_back();
    pages.back().push_back(qvtest::VideoPost(i));
    qvtest::AddVideoPost(site, i);
  }
  site.Page(Base(), Listing(pages[0]));
  for (size_t p = 1; p <= pages.size(); ++p) {
    site.Page(Base() + "/" + std::to_string(p), Listing(p < pages.size() ? pages[p] : std::vector<std::string>{}));
  }
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Every kind of post, and a link whose markup escapes "&": each post is fetched at the
// address its link stands for, its embed page after its details are read, and the
// gallery carries the link as it stood in the markup.
TEST(RunInProcess, FetchesEachKindAndWritesItsGallery) {
  qvtest::Watchdog watchdog;
  qvtest::FakeTransport site;
  const std::string video = Base() + "/video/1?a=1&amp;b=2";
  site.Page(Base(), Listing({video, Base() + "/pictures/2"}));
  site.Page(Base() + "/1", Listing({Base() + "/channel/3"}));
  site.Page(Base() + "/video/1?a=1&b=2", Post("V", Base() + "/embed/1?x&amp;y"));
  site.Page(Base() + "/embed/1?x&y", Embed("http://media.example/1.mp4"));
  site.Page(Base() + "/pictures/2", Post("P", ""));
  site.Page(Base() + "/channel/3", Post("C", ""));

  testing::internal::CaptureStderr();
  qv::run::Finished run = qv::run::Run(3, site);
  std::vector<std::string> log = qvtest::LogMessages(testing::internal::GetCapturedStderr());

  std::vector<std::string> asked = site.Asked();
  ASSERT_EQ(asked.size(), 6u);
  EXPECT_EQ(asked[0], Base());
  // The front page's two posts may be asked for before listing page 1 or after it.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), Base() + "/1"), 1);
  auto at = [&](const std::string& a) { return std::find(asked.begin(), asked.end(), a) - asked.begin(); };
  EXPECT_LT(at(Base() + "/video/1?a=1&b=2"), at(Base() + "/embed/1?x&y"));
  EXPECT_LT(at(Base() + "/embed/1?x&y"), 6);
  EXPECT_LT(at(Base() + "/pictures/2"), 6);
  EXPECT_LT(at(Base() + "/channel/3"), 6);

  EXPECT_EQ(Count(run.Gallery(), "<section>"), 1u + 3);  // the front page's, then the posts'
  EXPECT_NE(run.Gallery().find("<a href=\"" + video + "\" target=\"blank\"><h1>"), std::string::npos);
  EXPECT_NE(run.Gallery().find("http://media.example/1.mp4"), std::string::npos);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Pictures not implemented yet"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Fetcher:  " + video), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Received:  " + video), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Found  3  items"), 1);
}

// The site holds every post until the test lets them go: all N posts' fetches are out
// at once before any answer, and the run then completes.
TEST(RunInProcess, AllPostsAreInFlightAtOnce) {
  qvtest::Watchdog watchdog;
  constexpr int kPosts = 1000;
  qvtest::FakeTransport site;
  VideoSite(site, kPosts);
  site.HoldWhere(Base() + "/video/");
  qv::run::Finished run;
  testing::internal::CaptureStderr();
  std::thread driver([&] { run = qv::run::Run(kPosts, site); });
  const bool all = site.WaitForHeld(kPosts);
  site.ReleaseAll();
  driver.join();
  std::vector<std::string> log = qvtest::LogMessages(testing::internal::GetCapturedStderr());
  EXPECT_TRUE(all);
  EXPECT_EQ(Count(run.Gallery(), "<section>"), static_cast<size_t>(1 + kPosts));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Received:  "); }),
            kPosts);
  EXPECT_EQ(site.Asked().size(), static_cast<size_t>(1 + 41 + 2 * kPosts));
}

// The gallery is made as the posts are read, and their records go: after the frame's
// head and the front page's section, each post's section exactly once, numbered 1, 2,
// ... in the order of the text, each as GetHTML renders its record, then the footer.
// The front page's record keeps no sub-page.
TEST(RunInProcess, GalleryTakesEachPostOnceAndKeepsNoRecord) {
  qvtest::Watchdog watchdog;
  constexpr int kPosts = 30;
  qvtest::FakeTransport site;
  VideoSite(site, kPosts);
  testing::internal::CaptureStderr();
  qv::run::Finished run = qv::run::Run(kPosts, site);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.mainPage->SubPages.size(), 0u);
  EXPECT_EQ(run.sections->Parts(), kPosts);

  const std::string gallery = run.Gallery();
  const std::string open = "<hr><section>";
  const std::string footer = "<br><br><footer>Made by Quorvane (Ormundvale)</footer></body></html>";
  std::vector<std::string> parts;
  for (size_t at = gallery.find(open); at != std::string::npos;) {
    const size_t next = gallery.find(open, at + 1);
    parts.push_back(gallery.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(parts.size(), static_cast<size_t>(1 + kPosts));
  EXPECT_TRUE(gallery.starts_with("<!doctype html><html><head><title>"));
  EXPECT_TRUE(run.head.starts_with("<!doctype html><html><head><title>"));
  EXPECT_TRUE(parts.front().starts_with(open + "<a href=\"" + Base() + "\" target=\"blank\"><h1>0. "));
  EXPECT_EQ(run.tail, footer);
  ASSERT_TRUE(parts.back().ends_with(footer));
  parts.back().resize(parts.back().size() - footer.size());
  std::set<int> seen;
  for (int n = 1; n <= kPosts; ++n) {
    const std::string& part = parts[static_cast<size_t>(n)];
    const std::string id = part.substr(part.find("/video/") + 7, part.find('"', part.find("/video/")) - part.find("/video/") - 7);
    SCOPED_TRACE(part);
    ASSERT_TRUE(seen.insert(std::stoi(id)).second) << "post " << id << " twice";
    qv::page::Page post;
    post.Url = qv::page::EscapedLink::FromMarkup(qvtest::VideoPost(std::stoi(id)));
    post.Type = "video";
    post.Title = "t" + id;
    post.Thumbnail = Base() + "/img/t" + id + ".png";
    post.VideoUri = "http://media.example/" + id + ".mp4";
    EXPECT_EQ(part, qv::gallery::GetHTML(post, n));
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kPosts));
}

// Past the last listing page the walk gives up after five barren pages in a row and
// goes on with what it holds.
TEST(RunInProcess, WalkStopsAfterFiveBarrenPages) {
  qvtest::FakeTransport site;
  VideoSite(site, 30);  // the front page and listing page 1 hold links
  for (int p = 3; p <= 7; ++p) site.Page(Base() + "/" + std::to_string(p), Listing({}));
  testing::internal::CaptureStderr();
  auto front = qv::page::PageOfText(qv::page::EscapedLink::FromAddress(Base()),
                                    std::make_shared<const std::string>(Listing({Base() + "/video/0"})));
  qv::run::HeldBudget held;
  const qv::page::LinkMap& items = qv::run::ListingWalk(*front, 100, site, held);
  std::vector<std::string> log = qvtest::LogMessages(testing::internal::GetCapturedStderr());
  EXPECT_EQ(items.size(), 7u);  // /video/0 and listing page 1's six
  EXPECT_EQ(log, std::vector<std::string>{"Found  7  items"});
  std::vector<std::string> want;
  for (int p = 1; p <= 6; ++p) want.push_back(Base() + "/" + std::to_string(p));
  EXPECT_EQ(site.Asked(), want);
}

// The fatal line of a run that finds no link names the front page's status line as it
// came, quoted, and only its first 200 bytes: a reason phrase may be long.
TEST(RunInProcessDeathTest, NoLinksNamesTheFrontPagesStatusLineCut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string statusLine, shown;
  } cases[] = {
      {"HTTP/2 401", "\"HTTP/2 401\""},
      {"HTTP/1.1 401 say \"who\" " + std::string(300, 'x'),
       "\"HTTP/1.1 401 say \\\"who\\\" " + std::string(200 - 23, 'x') + "...\""},
  };
  for (const auto& c : cases) {
    qvtest::FakeTransport site;
    site.Page(Base(), "<p>Sign in first</p>", c.statusLine);
    for (int p = 1; p <= 5; ++p) site.Page(Base() + "/" + std::to_string(p), Listing({}));
    EXPECT_EXIT(qv::run::Run(3, site), testing::ExitedWithCode(1),
                testing::EndsWith(" no post links found: the front page answered " + c.shown + "\n"));
  }
}

// What a run holds, against a limit of 1 MiB: each link held below N reserves its
// post's 3.5 KiB, links past N cost only their bytes, and a post's long texts are
// charged as it reads them, so the run ends at the limit whichever of them passes it.
TEST(RunInProcessDeathTest, HeldLinksAndRecordsEndTheRunAtTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr size_t kLimit = size_t{1} << 20;
  const std::string line = "links and post records over the run's limit of 1048576 bytes";
  qvtest::FakeTransport site;
  VideoSite(site, 24);  // a front page of 24 links
  std::vector<std::string> many;  // 400 links on one page
  for (int i = 0; i < 400; ++i) {
    many.push_back(Base() + "/pictures/x" + std::to_string(i));
    site.Page(many.back(), Post("x", ""));
  }
  site.Page(Base() + "/2", Listing(many));
  // Three posts whose description and image address run to 64 KiB each: 6 x 384 KiB.
  std::vector<std::string> wordy;
  for (int i = 0; i < 3; ++i) {
    std::string post = Base() + "/pictures/w" + std::to_string(i);
    wordy.push_back(post);
    site.Page(post, Post(std::string(64 << 10, 'a'), ""));
  }
  qvtest::FakeTransport wordySite;
  wordySite.Page(Base(), Listing(wordy));
  for (const auto& post : wordy) wordySite.Page(post, Post(std::string(64 << 10, 'a'), ""));

  // 24 + 400 links at N = 1000 reserve 424 posts: 1.5 MB.
  EXPECT_EXIT(qv::run::Run(1000, site, kLimit), testing::ExitedWithCode(1), testing::EndsWith(" " + line + "\n"));
  EXPECT_EXIT(qv::run::Run(3, wordySite, kLimit), testing::ExitedWithCode(1), testing::EndsWith(" " + line + "\n"));
  // At N = 30 the walk holds the same 424 links, but only 30 reserve a post.
  testing::internal::CaptureStderr();
  qv::run::Finished run = qv::run::Run(30, site, kLimit);
  std::vector<std::string> log = qvtest::LogMessages(testing::internal::GetCapturedStderr());
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("Received:  "); }),
            30);
  EXPECT_EQ(Count(run.Gallery(), "<section>"), 31u);
}

}  // namespace

// The fan-out overlapping the walk, on the fake transport: listing page 1 is held
// until the front page's posts have been fetched, read and their embed pages asked
// for, so those posts certainly ran during the walk; the log still reads as if every
// post had started after the "Found" line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run/deadline.h"
#include "run/fake_site.h"
#include "run/run.h"
#include "support/fake_transport.h"
#include "support/log_lines.h"
#include "support/wait.h"

namespace {

using qvtest::AddVideoPost;
using qvtest::Base;
using qvtest::EmbedOf;
using qvtest::FakeTransport;
using qvtest::Listing;
using qvtest::VideoPost;

// A site of video posts numbered from 0: `front` on the front page, `perPage` on each
// of `listingPages` listing pages, and empty listing pages past those.
struct Site {
  FakeTransport fake;
  std::vector<int> frontPosts;
  Site(int front, int perPage, int listingPages) {
    int id = 0;
    std::vector<std::string> links;
    for (; id < front; ++id) {
      frontPosts.push_back(id);
      links.push_back(VideoPost(id));
      AddVideoPost(fake, id);
    }
    fake.Page(Base(), Listing(links));
    for (int p = 1; p <= listingPages + 5; ++p) {
      links.clear();
      for (int i = 0; p <= listingPages && i < perPage; ++i, ++id) {
        links.push_back(VideoPost(id));
        AddVideoPost(fake, id);
      }
      fake.Page(Base() + "/" + std::to_string(p), Listing(links));
    }
  }
};

// Whether every one of `posts` has had its embed page asked for.
bool EmbedsAsked(const FakeTransport& site, const std::vector<int>& posts) {
  const std::vector<std::string> asked = site.Asked();
  return std::all_of(posts.begin(), posts.end(),
                     [&](int id) { return std::count(asked.begin(), asked.end(), EmbedOf(id)) == 1; });
}

// Runs `total` posts with listing page 1 held until the embed pages of `during` were
// asked for (at most 10 s); whether they were, while the page was held. When they were
// not, says so on standard error before the walk goes on, also for a run that then ends
// the process.
bool RunWithListingHeld(FakeTransport& site, int64_t total, const std::vector<int>& during,
                        qv::run::Finished* run, size_t heldLimit = qv::run::kHeldLimit) {
  site.HoldWhere(Base() + "/1");
  std::thread driver([&] {
    qv::run::Finished done = qv::run::Run(total, site, heldLimit);
    if (run) *run = std::move(done);
  });
  const bool held = site.WaitForHeld(1);
  const bool ran = held && qvtest::PollUntil([&] { return EmbedsAsked(site, during); }, std::chrono::seconds(10));
  if (!ran) std::fputs("no post ran during the walk\n", stderr);
  site.ReleaseAll();
  driver.join();
  return ran;
}

// The log's messages with each run of "Fetcher" lines sorted: the tasks start in no
// defined order.
std::vector<std::string> InOrder(const std::string& err) {
  std::vector<std::string> m = qvtest::LogMessages(err);
  for (auto it = m.begin(); it != m.end();) {
    auto end = std::find_if(it, m.end(), [](const std::string& l) { return !l.starts_with("Fetcher:  "); });
    std::sort(it, end);
    it = end == it ? it + 1 : end;
  }
  return m;
}

std::vector<std::string> Lines(const std::string& prefix, std::set<std::string> links) {
  std::vector<std::string> out;
  for (const auto& l : links) out.push_back(prefix + l);
  return out;
}

TEST(Overlap, PostsRunDuringTheWalkAndLogInThePlainOrder) {
  qvtest::Watchdog watchdog;
  struct Case {
    const char* label;
    int front, perPage, listingPages;
    int64_t total;
    int found;
    std::vector<int> listingAsked;  // listing pages fetched, in order
  } cases[] = {
      {"a later listing page still needed", 4, 4, 3, 10, 12, {1, 2}},
      {"N smaller than one listing page", 2, 24, 1, 10, 26, {1}},
      {"N past the site's links", 2, 2, 1, 50, 4, {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Site site(c.front, c.perPage, c.listingPages);
    qv::run::Finished run;
    testing::internal::CaptureStderr();
    const bool during = RunWithListingHeld(site.fake, c.total, site.frontPosts, &run);
    std::vector<std::string> m = InOrder(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(during) << "the front page's posts did not run while listing page 1 was held";

    // The posts fetched are the ones started: the front page's, then the first found.
    const std::vector<std::string> asked = site.fake.Asked();
    std::set<std::string> posts;
    std::vector<int> listing;
    for (const auto& a : asked) {
      if (a.starts_with(Base() + "/video/")) posts.insert(a);
      if (a.size() > Base().size() + 1 && a.find_first_not_of("0123456789", Base().size() + 1) == std::string::npos)
        listing.push_back(std::stoi(a.substr(Base().size() + 1)));
    }
    const int64_t workers = std::min<int64_t>(c.total, c.found);
    EXPECT_EQ(static_cast<int64_t>(posts.size()), workers);
    for (int id : site.frontPosts) EXPECT_EQ(posts.count(VideoPost(id)), 1u) << id;
    EXPECT_EQ(listing, c.listingAsked);

    std::vector<std::string> want = {"Found  " + std::to_string(c.found) + "  items"};
    for (const auto& l : Lines("Fetcher:  ", posts)) want.push_back(l);
    want.push_back("Waiting ...");
    ASSERT_EQ(m.size(), want.size() + workers);
    EXPECT_EQ(std::vector<std::string>(m.begin(), m.begin() + want.size()), want);
    std::vector<std::string> received(m.begin() + want.size(), m.end());
    std::sort(received.begin(), received.end());
    EXPECT_EQ(received, Lines("Received:  ", posts));
    const std::string gallery = run.Gallery();
    EXPECT_EQ(std::count(gallery.begin(), gallery.end(), '\n'), 0);
    EXPECT_EQ(run.sections->Parts(), workers);
    EXPECT_EQ(run.mainPage->SubPages.size(), 0u);
  }
}

// A post that fails while the walk goes on (its fetch, a fatal step of its reading, or
// the charge of its texts) ends the run with its line once the walk has logged "Found"
// and every started post its "Fetcher" line; a failure of the walk itself, which the
// plain order meets first, wins over it. The fake answers at once, so the posts of the
// front page are read on the walk's own thread unless they go to the pool: one that
// parked there would hold the walk, and the run, for good.
TEST(OverlapDeathTest, PostFailingDuringTheWalkEndsTheRunInThePlainOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  qvtest::Watchdog watchdog("the end of each run", std::chrono::seconds(60));
  const std::string missing = Base() + "/video/missing";
  const std::string channel = Base() + "/channel/9";
  const std::string wordy = Base() + "/video/wordy";
  const std::string noLink = "<div class=\"Timestream-item\"><a>no link</a></div>";
  auto started = [](const std::string& failing) {
    std::vector<std::string> log = {"Found  4  items", "Fetcher:  " + failing, "Fetcher:  " + VideoPost(0),
                                    "Fetcher:  " + VideoPost(1), "Fetcher:  " + VideoPost(2)};
    std::sort(log.begin() + 1, log.end());
    return log;
  };
  auto then = [](std::vector<std::string> log, const std::string& last) {
    log.push_back(last);
    return log;
  };
  constexpr size_t kSmallLimit = 64 << 10;  // four posts reserved: 14 KiB
  struct Case {
    const char* label;
    std::string failing;  // the front page's second post
    std::string listingPage1;
    std::vector<std::string> log;
    size_t heldLimit = qv::run::kHeldLimit;
    std::vector<int> during = {0};  // the posts that reach their embed page in the walk
  } cases[] = {
      {"the post's fetch", missing, Listing({VideoPost(1), VideoPost(2)}), then(started(missing), "Get " + missing + ": no such page")},
      {"the post's reading", channel, Listing({VideoPost(1), VideoPost(2)}), then(started(channel), "Not found")},
      // A small page, read where it arrived, whose texts pass the limit; the walk then
      // meets only barren pages, which charge nothing.
      {"the post's charge", wordy, Listing({}),
       {"Found  2  items", "Fetcher:  " + VideoPost(0), "Fetcher:  " + wordy,
        "links and post records over the run's limit of 65536 bytes"},
       kSmallLimit,
       {}},
      {"the walk's failure first", missing, noLink, {"Not found"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTransport site;
    for (int id : {0, 1, 2}) AddVideoPost(site, id);
    site.Page(channel, noLink);  // a post of neither kind reads its own listing
    site.Page(wordy, qvtest::Post(std::string(20 << 10, 'w'), EmbedOf(0)));  // 40 KiB of texts, charged 6 times
    site.Page(Base(), Listing({VideoPost(0), c.failing}));
    site.Page(Base() + "/1", c.listingPage1);
    for (int p = 2; p <= 6; ++p) site.Page(Base() + "/" + std::to_string(p), Listing({}));
    EXPECT_EXIT(RunWithListingHeld(site, 4, c.during, nullptr, c.heldLimit), testing::ExitedWithCode(1),
                testing::ResultOf(InOrder, testing::ElementsAreArray(c.log)));
  }
}

}  // namespace

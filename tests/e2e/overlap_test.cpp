// The fan-out overlapping the walk, through the real tool and the sample site: the
// site answers listing pages only once embed pages have been answered, so the posts
// held first certainly run while the walk waits; the log reads as in the plain order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "e2e/sample_site.h"

namespace {

using namespace qvtest;

// The messages with each run of "Fetcher" lines and of "Received" lines sorted: the
// tasks start and end in no defined order.
std::vector<std::string> InOrder(std::vector<std::string> m) {
  for (const char* prefix : {"Fetcher:  ", "Received:  "}) {
    for (auto it = m.begin(); it != m.end();) {
      auto end = std::find_if(it, m.end(), [&](const std::string& l) { return !l.starts_with(prefix); });
      std::sort(it, end);
      it = end == it ? it + 1 : end;
    }
  }
  return m;
}

// The request's order of arrival at the site, or 0 when it never came.
int SeqOf(const std::vector<SiteRequest>& requests, const std::string& target) {
  for (const auto& r : requests)
    if (r.target == target) return r.seq;
  return 0;
}

std::vector<std::string> Prefixed(const std::string& prefix, const std::set<std::string>& links) {
  std::vector<std::string> out;
  for (const auto& l : links) out.push_back(prefix + l);
  return out;
}

TEST(Overlap, PostsFetchedDuringTheWalkLogInThePlainOrder) {
  const std::string refused = "http://127.0.0.1:1/video/2";
  struct Case {
    const char* label;
    std::vector<std::string> options;
    long count;
    long found;
    std::string fatal;  // "" for a complete run
  } cases[] = {
      {"complete run", {"--per-page", "4", "--listing-pages", "3", "--listing-after-embeds", "4"}, 10, 12, ""},
      {"a post failing during the walk",
       {"--front", "video/1," + refused, "--per-page", "2", "--listing-pages", "2", "--listing-after-embeds", "1"},
       6, 6,
       "Get " + refused + ": dial tcp 127.0.0.1:1: connect: connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> options = c.options;
    for (const char* o : {"--hold-seconds", "30"}) options.push_back(o);
    SampleSite site(options);
    Outcome o = site.RunTool(std::to_string(c.count));
    ASSERT_FALSE(o.timed_out);
    std::vector<std::string> m = InOrder(LogMessages(o.err));
    const std::vector<SiteRequest> requests = site.Requests();

    // The posts the site saw are ones the run started (all of them, in a complete run),
    // and the first of them ran to its embed page before listing page 2 was asked for:
    // during the walk.
    const std::vector<std::string> fetchers = After(m, "Fetcher:  ");
    const std::set<std::string> started(fetchers.begin(), fetchers.end());
    std::set<std::string> posts;
    for (const auto& r : requests)
      if (r.target.find("/video/") != std::string::npos) posts.insert(r.target);
    EXPECT_TRUE(std::includes(started.begin(), started.end(), posts.begin(), posts.end()));
    if (c.fatal.empty()) {
      EXPECT_EQ(posts, started);
    } else {
      EXPECT_EQ(started, (std::set<std::string>{refused, kSiteHost + "/video/1", kSiteHost + "/video/3",
                                                kSiteHost + "/video/4", kSiteHost + "/video/5",
                                                kSiteHost + "/video/6"}));
    }
    const int page2 = SeqOf(requests, kSiteHost + "/2");
    ASSERT_GT(page2, 0);
    const int embed1 = SeqOf(requests, kSiteHost + "/embed/1");
    EXPECT_GT(embed1, 0);
    EXPECT_LT(embed1, page2) << "no post ran to its embed page during the walk";
    EXPECT_EQ(SeqOf(requests, kSiteHost + "/3"), 0);

    std::vector<std::string> want = {"START Quorvane version:1.0", "Found  " + std::to_string(c.found) + "  items"};
    for (const auto& l : Prefixed("Fetcher:  ", started)) want.push_back(l);
    EXPECT_EQ(static_cast<long>(started.size()), c.count);
    if (c.fatal.empty()) {
      want.push_back("Waiting ...");
      for (const auto& l : Prefixed("Received:  ", started)) want.push_back(l);
      want.push_back("END");
      EXPECT_EQ(o.status, 0) << o.err;
      std::string problem;
      EXPECT_EQ(static_cast<long>(PostSections(o.out, &problem).size()), c.count);
      EXPECT_EQ(problem, "");
    } else {
      want.push_back(c.fatal);
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
    }
    EXPECT_EQ(m, want) << o.err;
  }
}

}  // namespace

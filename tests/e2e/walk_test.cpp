// The listing walk, through the real tool and the sample site.
#include <gtest/gtest.h>

#include <set>

#include "e2e/sample_site.h"

namespace {

using namespace qvtest;

// Runs the tool against a sample site of a chosen shape and compares three views of the run: the
// requests the site saw, the tool's log messages and the post sections it printed. Listing
// requests are told from the others by their target, which must be the host, a slash and then
// digits only: a target ending in /3 counts, the bare front page and /video/3 do not.
bool IsListingPage(const std::string& target) {
  const std::string prefix = kSiteHost + "/";
  if (target.rfind(prefix, 0) != 0 || target.size() == prefix.size()) return false;
  return target.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// The front page holds as many posts as a listing page, so ten a page gives 10, 20, 30 and then 40
// at page 3, the first total to reach 31. With four a page and two listing pages the total stays
// at 12, and pages 3 to 7 are the five barren ones.
TEST(ListingWalk, ReadsListingPagesInOrderUntilEnoughOrBarren) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    long count;
    std::vector<int> pages;  // listing pages fetched, in order
    long found;
  } cases[] = {
      {"front page is enough", {}, 24, {}, 24},
      {"one more than the front page", {}, 25, {1}, 48},
      {"stops at the page that reaches N", {"--per-page", "10"}, 31, {1, 2, 3}, 40},
      {"five barren pages past the last", {"--per-page", "4", "--listing-pages", "2"}, 50,
       {1, 2, 3, 4, 5, 6, 7}, 12},
      {"five pages repeating held links",
       {"--per-page", "4", "--listing-pages", "1", "--past-last", "repeat"}, 50,
       {1, 2, 3, 4, 5, 6}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SampleSite site(c.options);
    Outcome o = site.RunTool(std::to_string(c.count));
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> m = LogMessages(o.err);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m[1], "Found  " + std::to_string(c.found) + "  items");
    // The walk takes whole pages and may find more than was asked for: 25 asked and 48 found
    // starts 25 fetchers, 50 asked and 12 found starts 12.
    const long workers = std::min(c.count, c.found);
    EXPECT_EQ(static_cast<long>(After(m, "Fetcher:  ").size()), workers);
    EXPECT_EQ(static_cast<long>(After(m, "Received:  ").size()), workers);
    EXPECT_EQ(m.back(), "END");

    std::vector<int> pages;
    std::multiset<std::string> posts;
    for (const auto& r : site.Requests()) {
      if (IsListingPage(r.target)) {
        pages.push_back(std::stoi(r.target.substr(kSiteHost.size() + 1)));
      } else if (r.target.find("/video/") != std::string::npos) {
        // A multiset keeps repeats, so a post fetched twice does not match a single fetcher
        // message.
        posts.insert(r.target);
      }
    }
    EXPECT_EQ(pages, c.pages);
    // Posts may be fetched while the walk goes on, but only the ones the run starts.
    const std::vector<std::string> fetchers = After(m, "Fetcher:  ");
    EXPECT_EQ(posts, std::multiset<std::string>(fetchers.begin(), fetchers.end()));
    std::string problem;
    EXPECT_EQ(static_cast<long>(PostSections(o.out, &problem).size()), workers);
    EXPECT_EQ(problem, "");
  }
}

}  // namespace

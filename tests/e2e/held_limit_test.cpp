// What a run holds is bounded whatever N and whatever the site: an endless listing
// ends the run with the limit's line long before 2 GiB, while the largest N against a
// small site still completes.
#include <gtest/gtest.h>

#include "e2e/sample_site.h"
#include "support/sanitizer.h"

namespace {

using namespace qvtest;

// The tool held to 2 GiB of address space where the allocator allows: a walk that
// held links without bound fails there with "out of memory" (a sanitizer's allocator
// reserves far more, so it runs unheld, and such a walk runs into the deadline).
Outcome RunUnder2GiB(const SampleSite& site, const std::string& count) {
  const std::vector<std::string> env = {"HTTP_PROXY=" + site.Direct(), "http_proxy", "HTTPS_PROXY", "https_proxy",
                                        "NO_PROXY", "no_proxy", "REQUEST_METHOD"};
  const auto deadline = std::chrono::seconds(90);
  if (kSanitizedAllocator) return RunProgram(kTool, {count}, env, deadline);
  return RunProgram("/usr/bin/prlimit", {"--as=" + std::to_string(size_t{2} << 30), kTool, count}, env, deadline);
}

// A listing that never ends, 5,000 new links a page, and N = 1,000,000,000: the walk
// stops at the limit, about 80 pages in, before any post is fetched.
TEST(HeldLimit, EndlessListingAtHugeNEndsAtTheLimit) {
  SampleSite site({"--per-page", "5000", "--listing-pages", "1000000000"});
  Outcome o = RunUnder2GiB(site, "1000000000");
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_EQ(m.size(), 2u) << o.err.substr(0, 2000);
  EXPECT_EQ(m[0], "START Quorvane version:1.0");
  EXPECT_EQ(m[1], "links and post records over the run's limit of 1073741824 bytes");
  long posts = 0;
  for (const auto& r : site.Requests()) posts += r.target.find("/video/") != std::string::npos;
  EXPECT_EQ(posts, 0);
}

// The bound is on what is held, not on N: the largest count against a site of three
// posts fetches the three and completes.
TEST(HeldLimit, LargestNAgainstThreePostsCompletes) {
  SampleSite site({"--per-page", "3", "--listing-pages", "0"});
  Outcome o = RunUnder2GiB(site, "9223372036854775807");
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[1], "Found  3  items");
  EXPECT_EQ(After(m, "Received:  ").size(), 3u);
  EXPECT_EQ(m.back(), "END");
  std::string problem;
  EXPECT_EQ(PostSections(o.out, &problem).size(), 3u);
  EXPECT_EQ(problem, "");
}

}  // namespace

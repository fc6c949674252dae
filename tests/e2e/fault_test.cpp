// Whole runs against a site that breaks, or that is merely very large: each ends
// with its fatal line or with a complete gallery, and never with a crash or a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "e2e/gallery_check.h"
#include "e2e/sample_site.h"

namespace {

using namespace qvtest;

// The tool built with a stall bound of 2 seconds and a total bound of 5 seconds a fetch
// (see CMakeLists.txt here).
const std::string kShortStallTool = QV_BINARY_DIR "/tests/e2e/quorvane_short_stall";

Outcome RunThrough(const SampleSite& site, const std::string& tool, const std::vector<std::string>& args) {
  return RunProgram(tool, args,
                    {"HTTP_PROXY=" + site.Direct(), "http_proxy", "HTTPS_PROXY", "https_proxy",
                     "NO_PROXY", "no_proxy", "REQUEST_METHOD"},
                    std::chrono::seconds(120));
}

// A run of one post with `tool` against the site with `options`, which ends with
// `message` (a regular expression; SITEPORT is the site's port) as its fatal line.
struct FatalCase {
  const char* label;
  std::vector<std::string> options;
  const std::string& tool;
  std::string message;
};

void ExpectFatalRun(const FatalCase& c) {
  SCOPED_TRACE(c.label);
  SampleSite site(c.options);
  Outcome o = RunThrough(site, c.tool, {"1"});
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out, "");
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 1u) << o.err;
  EXPECT_EQ(m.front(), "START Quorvane version:1.0");
  const std::regex message(std::regex_replace(c.message, std::regex("SITEPORT"), std::to_string(site.port())));
  EXPECT_TRUE(std::regex_match(m.back(), message)) << m.back();
  EXPECT_EQ(Count(m, "END"), 0);
}

TEST(Fault, BrokenAnswersEndTheRunWithTheirFatalLine) {
  const FatalCase cases[] = {
      // The site breaks off once the tool's end has acknowledged the half body it sent.
      {"post page reset mid-body", {"--fault", "reset", "--front", "video/1"}, kTool,
       "read tcp 127\\.0\\.0\\.1:[0-9]+->127\\.0\\.0\\.1:SITEPORT: read: connection reset by peer"},
      {"post page closed mid-body", {"--fault", "cut", "--front", "video/1"}, kTool, "unexpected EOF"},
      {"post page as a damaged gzip stream", {"--fault", "badgzip", "--front", "video/1"}, kTool,
       "invalid block type"},
      {"post page redirecting to itself", {"--fault", "loop", "--front", "video/1"}, kTool,
       "Get /video/1: stopped after 10 redirects"},
  };
  for (const auto& c : cases) ExpectFatalRun(c);
}

// The tool's time bounds: a run takes as long as the bound it ends at, so each bound
// is a test of its own, and the two run side by side.
TEST(Fault, ServerThatAcceptsAndStaysSilentEndsAtTheStallBound) {
  ExpectFatalRun({"server that accepts and stays silent", {"--fault", "silent"}, kShortStallTool,
                  "Get http://timestream\\.example: timeout awaiting response headers: no byte received for 2 "
                  "seconds"});
}

TEST(Fault, PostPageSentAByteASecondEndsAtTheTotalBound) {
  ExpectFatalRun({"post page sent a byte a second", {"--fault", "drip", "--front", "video/1"}, kShortStallTool,
                  "timeout reading body: fetch not complete after 5 seconds"});
}

// Error pages hold no post link: no gallery of nothing, but the fatal line that says
// what the front page answered.
TEST(Fault, ErrorPagesEverywhereFailNamingTheFrontPagesAnswer) {
  SampleSite site({"--fault", "notfound"});
  Outcome o = site.RunTool("3");
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1) << o.err;
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[1], "Found  0  items");
  EXPECT_EQ(Count(m, "END"), 0);
  EXPECT_EQ(m.back(), "no post links found: the front page answered \"HTTP/1.1 404 Not Found\"");
  EXPECT_EQ(o.out, "");
}

// Post pages large and deep enough to show the fault, no larger (bench/memory_bench.py
// runs 50 MB pages and 1,000,000 nested elements), each run with a stack of 1 MiB in
// every thread of the tool: 8 MB is a text node many times the parse arena's block,
// and 200,000 nested elements overflow that stack in any walk of the tree that
// recursed, even at 16 bytes a level.
TEST(Fault, HugeAndDeepPostPagesStillGiveTheGallery) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    long count;
  } cases[] = {
      {"8 MB post pages", {"--post-padding", "8000000"}, 2},
      {"post pages of 200,000 nested elements", {"--post-nesting", "200000"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SampleSite site(c.options);
    Outcome o = RunThrough(site, "/usr/bin/prlimit", {"--stack=1048576", kTool, std::to_string(c.count)});
    ExpectCompleteGallery(o, c.count);
  }
}

// More posts than the client fetches at once (1,024), so that half of them wait their
// turn, over 83 listing pages; bench/e2e_bench.py's honest runs take N to 100,000.
TEST(Fault, TwoThousandSmallPosts) {
  SampleSite site({"--listing-pages", "100"});
  ExpectCompleteGallery(RunThrough(site, kTool, {"2000"}), 2000);
}

}  // namespace

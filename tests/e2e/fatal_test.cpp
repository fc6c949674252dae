// The fatal paths of a run, through the real tool and the sample site.
#include <gtest/gtest.h>

#include "e2e/sample_site.h"

namespace {

using namespace qvtest;

TEST(Fatal, EveryFailureEndsTheRunWithItsLine) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    std::string proxy;  // "" for the site itself
    std::string message;  // the fatal line
  } cases[] = {
      // Nothing listens on port 1 of the loopback address.
      {"front page unreachable", {}, "http://127.0.0.1:1",
       "Get http://timestream.example: proxyconnect tcp: dial tcp 127.0.0.1:1: connect: connection refused"},
      {"listing entry without a link", {"--front", "video/1,!nohref"}, "", "Not found"},
      // A loopback address is reached directly, never through the proxy.
      {"post unreachable", {"--front", "http://127.0.0.1:1/video/1"}, "",
       "Get http://127.0.0.1:1/video/1: dial tcp 127.0.0.1:1: connect: connection refused"},
      {"empty embed address", {"--front", "video/1?v=emptyembed"}, "",
       "Get : unsupported protocol scheme \"\""},
      {"embed page unreachable", {"--front", "video/1?v=deadembed"}, "",
       "Get http://127.0.0.1:1/embed/x: dial tcp 127.0.0.1:1: connect: connection refused"},
      {"post of neither kind with an entry without a link", {"--front", "channel/3?v=nohref"}, "",
       "Not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SampleSite site(c.options);
    Outcome o = c.proxy.empty()
                    ? site.RunTool("1")
                    : RunProgram(kTool, {"1"}, {"HTTP_PROXY=" + c.proxy, "http_proxy", "NO_PROXY",
                                                "no_proxy", "REQUEST_METHOD"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    std::vector<std::string> m = LogMessages(o.err);
    ASSERT_GE(m.size(), 2u) << o.err;
    EXPECT_EQ(m.front(), "START Quorvane version:1.0");
    EXPECT_EQ(Count(m, "END"), 0);
    EXPECT_EQ(m.back(), c.message);
  }
}

// The site leaves every post page unanswered until all 24 post requests are in flight,
// then breaks the answer of the last to arrive; the other 23 would be answered 30
// seconds later. The run ends at once on the broken one: its fatal line is the last,
// no post is received and no gallery is written.
TEST(Fatal, OnePostBreakingWhileTheOthersAreInFlightEndsTheRunAtOnce) {
  SampleSite site({"--break-held", "24", "--hold-seconds", "30"});
  Outcome o = site.RunTool("24");
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u) << o.err;
  EXPECT_EQ(m.front(), "START Quorvane version:1.0");
  EXPECT_EQ(After(m, "Fetcher:  ").size(), 24u);
  EXPECT_EQ(After(m, "Received:").size(), 0u) << o.err;
  EXPECT_EQ(Count(m, "END"), 0);
  EXPECT_EQ(m.back(), "invalid block type") << o.err;
  long posts = 0;
  for (const auto& r : site.Requests()) posts += r.target.find("/video/") != std::string::npos;
  EXPECT_EQ(posts, 24);
}

}  // namespace

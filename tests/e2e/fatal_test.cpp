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
    std::string message;  // the fatal line; "" for any fetch error text
  } cases[] = {
      {"front page unreachable", {}, "http://127.0.0.1:1", ""},
      {"listing entry without a link", {"--front", "video/1,!nohref"}, "", "Not found"},
      {"post unreachable", {"--front", "http://127.0.0.1:1/video/1"}, "", ""},
      {"empty embed address", {"--front", "video/1?v=emptyembed"}, "", ""},
      {"embed page unreachable", {"--front", "video/1?v=deadembed"}, "", ""},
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
    if (!c.message.empty()) {
      EXPECT_EQ(m.back(), c.message);
    } else {
      EXPECT_NE(m.back(), "");
      EXPECT_EQ(m.back().find("Fetcher:"), std::string::npos) << m.back();
    }
  }
}

}  // namespace

// A run under a low open-file limit that cannot be raised: the transfers past the
// connections it leaves room for wait for one, and the run completes.
#include <gtest/gtest.h>

#include "e2e/sample_site.h"

namespace {

using namespace qvtest;

TEST(OpenFiles, SixHundredPostsUnderSixtyFourFiles) {
  SampleSite site({"--listing-pages", "30"});
  // prlimit sets both limits in the child before it starts the tool.
  Outcome o = RunProgram("/usr/bin/prlimit", {"--nofile=64:64", kTool, "600"},
                         {"HTTP_PROXY=" + site.Direct(), "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                          "no_proxy", "REQUEST_METHOD"},
                         std::chrono::seconds(240));
  EXPECT_FALSE(o.timed_out);
  ASSERT_EQ(o.status, 0) << o.err.substr(o.err.size() > 2000 ? o.err.size() - 2000 : 0);
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "END");
  EXPECT_EQ(Count(m, "Waiting ..."), 1);
  std::string problem;
  EXPECT_EQ(PostSections(o.out, &problem).size(), 600u);
  EXPECT_EQ(problem, "");
}

}  // namespace

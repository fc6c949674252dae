// Many fetches at once from a host that serves only a few connections at a time and
// leaves the rest unaccepted in its listen queue, as servers with a small fixed pool
// do: nothing is refused or late to connect, so only the answers say it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pager/get_page_fixture.h"
#include "support/deadline.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

// The requests left in the listen queue are sent again under a lower limit, and the
// idle connections that would hold the server's slots are closed: every fetch
// completes. Without that, the server serves only the first connections, kept idle,
// and the rest stall until the stall limit.
TEST_F(GetPageTest, AHostServingTwoConnectionsAtATimeGivesEveryPage) {
  qvtest::Watchdog watchdog("the fetches' threads");
  constexpr int kFetches = 24;
  qvtest::Origin origin(2);
  std::vector<std::pair<std::string, Reply>> routes;
  for (int i = 0; i < kFetches; ++i) routes.push_back({"/p" + std::to_string(i), Body(200, "page " + std::to_string(i))});
  origin.Serve(routes);
  ScopedStallLimit stall(std::chrono::seconds(20));  // a failure shows as errors, not a hang
  std::vector<std::string> urls;
  for (int i = 0; i < kFetches; ++i) urls.push_back(origin.Url("/p" + std::to_string(i)));
  std::vector<std::string> got = FetchOnThreads(urls);
  for (int i = 0; i < kFetches; ++i) EXPECT_EQ(got[i], "page " + std::to_string(i));
  EXPECT_TRUE(stall.client().Hosts().Limit("127.0.0.1:" + std::to_string(origin.port())).has_value())
      << "the host's limit dropped";
}

}  // namespace
}  // namespace qv::pager

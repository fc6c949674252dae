// GetPage from many threads at once, sharing the one client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pager/get_page_fixture.h"
#include "support/deadline.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

TEST_F(GetPageTest, TwoHundredThreadsAtOnceEachGetTheirOwnBody) {
  qvtest::Watchdog watchdog("the fetches' threads");
  constexpr int kThreads = 200;
  std::vector<std::pair<std::string, Reply>> routes;
  std::vector<std::string> want;
  for (int i = 0; i < kThreads; ++i) {
    Reply r = Body(200, Sample(i % 10 == 0 ? 200000 : 100 + i * 37, i));
    r.gzip = i % 3 == 0;
    want.push_back(r.body);
    routes.push_back({"/p" + std::to_string(i), r});
  }
  origin_->Serve(routes);
  std::vector<std::string> urls;
  for (int i = 0; i < kThreads; ++i) urls.push_back(Url("/p" + std::to_string(i)));
  std::vector<std::string> got = FetchOnThreads(urls);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(got[i].size(), want[i].size()) << "fetch " << i;
    EXPECT_TRUE(got[i] == want[i]) << "fetch " << i;
  }
}

}  // namespace
}  // namespace qv::pager

// GetPage from many threads at once, sharing the one client.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pager/get_page_fixture.h"
#include "support/deadline.h"
#include "task/sync_wait.h"
#include "task/task.h"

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

// A fetch begun on a network thread, as a post's embed page is, runs there: that thread
// is awake, where the next one in turn would have to be woken. (With one network
// thread, on one core, every fetch is there anyway.)
TEST_F(GetPageTest, AFetchBegunOnANetworkThreadStaysOnIt) {
  qvtest::Watchdog watchdog("the fetches");
  origin_->Serve({{"/post", Body(200, "post")}, {"/embed", Body(200, "embed")}});
  using Where = std::pair<std::thread::id, std::thread::id>;
  auto post = [&]() -> task::Task<Where> {
    Result<FetchedPage> first = co_await qv::pager::Fetch(*client_, Url("/post"));
    const std::thread::id there = std::this_thread::get_id();
    Result<FetchedPage> second = co_await qv::pager::Fetch(*client_, Url("/embed"));
    EXPECT_TRUE(first && second && *first->Text == "post" && *second->Text == "embed");
    co_return Where{there, std::this_thread::get_id()};
  };
  for (int i = 0; i < 8; ++i) {
    const auto [first, second] = task::SyncWait(post());
    EXPECT_NE(first, std::this_thread::get_id()) << "post " << i;
    EXPECT_EQ(first, second) << "post " << i;
  }
}

}  // namespace
}  // namespace qv::pager

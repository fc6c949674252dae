// GetPage from many threads at once, sharing the one client.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pager/get_page_fixture.h"
#include "pager/limits/limits.h"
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

// The listing walk's pages, a chain's fetches, have the first network thread to
// themselves, and no other fetch goes there: a listing page's answer is never handed
// over behind the posts' answers of its burst.
TEST_F(GetPageTest, AChainsFetchesHaveAThreadToThemselves) {
  qvtest::Watchdog watchdog("the fetches");
  if (std::clamp(std::thread::hardware_concurrency(), 1u, kMaxNetworkThreads) < kMinThreadsForAChainLane) {
    GTEST_SKIP() << "too few network threads on this machine for a lane of the chain's own";
  }
  origin_->Serve({{"/listing", Body(200, "listing")}, {"/post", Body(200, "post")}, {"/embed", Body(200, "embed")}});
  auto fetchThere = [&](std::string path, Lane lane) -> task::Task<std::thread::id> {
    Result<FetchedPage> page = co_await qv::pager::Fetch(*client_, Url(path), lane);
    EXPECT_TRUE(page) << path;
    co_return std::this_thread::get_id();
  };
  auto post = [&]() -> task::Task<std::pair<std::thread::id, std::thread::id>> {
    const std::thread::id first = co_await fetchThere("/post", Lane::kAny);
    co_return std::pair{first, co_await fetchThere("/embed", Lane::kAny)};
  };
  const std::thread::id chain = task::SyncWait(fetchThere("/listing", Lane::kChain));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(task::SyncWait(fetchThere("/listing", Lane::kChain)), chain) << "listing page " << i;
    const auto [first, second] = task::SyncWait(post());
    EXPECT_NE(first, chain) << "post " << i;
    EXPECT_NE(second, chain) << "post " << i;
  }
}

// A chain's fetch goes before the fetches that wait for room: every later page of the
// chain waits for it, where a post's fetch holds up only its own post.
TEST_F(GetPageTest, AChainsFetchGoesBeforeTheFetchesThatWait) {
  qvtest::Watchdog watchdog("the fetches");
  Reply slow = Body(200, "first");
  slow.delay = 1.0;  // the first fetch takes the only room while the other two are queued
  origin_->Serve({{"/first", slow}, {"/post", Body(200, "post")}, {"/listing", Body(200, "listing")}});
  auto made = SharedClient::Make({}, 1);
  ASSERT_TRUE(made) << made.error().message;
  std::unique_ptr<SharedClient> client = std::move(*made);
  std::mutex mu;
  std::vector<std::string> ended;
  std::latch all(3);
  struct Recorder final : FetchTarget {
    Recorder(std::string n, std::mutex* m, std::vector<std::string>* e, std::latch* a)
        : name(std::move(n)), mu(m), ended(e), all(a) {}
    std::string name;
    std::mutex* mu;
    std::vector<std::string>* ended;
    std::latch* all;
    void Fetched(Result<FetchedPage> page) override {
      EXPECT_TRUE(page) << name;
      {
        std::lock_guard hold(*mu);
        ended->push_back(name);
      }
      all->count_down();
    }
  };
  Recorder first("first", &mu, &ended, &all);
  Recorder waiting("post", &mu, &ended, &all);
  Recorder chained("listing", &mu, &ended, &all);
  client->Fetch(Url("/first"), first);
  client->Fetch(Url("/post"), waiting);
  client->FetchInLane(Url("/listing"), chained, Lane::kChain);
  all.wait();
  EXPECT_EQ(ended, (std::vector<std::string>{"first", "listing", "post"}));
}

}  // namespace
}  // namespace qv::pager

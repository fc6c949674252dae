// The client's end waits for the fetches it was given, as an owner joins its tasks:
// a fetch in flight or still waiting its turn hands its result over before the
// network threads stop.
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "pager/get_page_fixture.h"
#include "support/deadline.h"

namespace qv::pager {
namespace {

// Counts the results; keeps their texts, not the pages (a page holds its share of the
// client's answer budget).
class Results final : public FetchTarget {
 public:
  void Fetched(Result<FetchedPage> page) override {
    std::lock_guard lock(mutex_);
    texts_.push_back(page ? *page->Text : "error: " + page.error().message);
  }
  std::vector<std::string> Texts() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(SharedClientJoinTest, DestroyedWithFetchesInFlightHandsEveryResultOver) {
  qvtest::Watchdog watchdog("the client's end");
  qvtest::Origin origin;
  qvtest::Reply slow = Body(200, "slow page");
  slow.delay = 0.5;
  origin.Serve({{"/slow", slow}});
  constexpr size_t kFetches = 6;
  Results results;
  // Two at a time: four fetches still wait their turn as the client goes.
  auto ended = std::async(std::launch::async, [&] {
    auto client = SharedClient::Make({}, 2);
    ASSERT_TRUE(client.ok()) << client.error().message;
    for (size_t i = 0; i < kFetches; ++i) (*client)->Fetch(origin.Url("/slow"), results);
    client->reset();
  });
  if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the client's end still waits after 30 s";
    std::abort();  // the waiting thread cannot be joined
  }
  ended.get();
  EXPECT_EQ(results.Texts(), std::vector<std::string>(kFetches, "slow page"));
}

}  // namespace
}  // namespace qv::pager

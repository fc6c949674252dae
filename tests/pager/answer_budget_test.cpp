// The answer budget shared by every fetch: transfers that find it full wait, paused,
// and all go on once room returns, however the room is held.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pager/answer_budget.h"
#include "pager/get_page_fixture.h"
#include "pager/shared_client.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

constexpr size_t kTinyBudget = 64 * 1024;
constexpr int kFetches = 60;

class AnswerBudgetTest : public GetPageTest {
 protected:
  void SetUp() override {
    GetPageTest::SetUp();
    Budget().SetLimit(kTinyBudget);
  }
  void TearDown() override {
    Budget().SetLimit(kAnswerBudget);
    SharedClient::Get().SetStallLimit(stall_);
  }
  static AnswerBudget& Budget() { return SharedClient::Get().Budget(); }

  // kFetches pages of 50 to 250 KB, every third gzipped; their bodies in `want`.
  void ServePages(std::vector<std::string>& want) {
    std::vector<std::pair<std::string, Reply>> routes;
    for (int i = 0; i < kFetches; ++i) {
      Reply r = Body(200, Sample(50000 + (i % 5) * 50000, i));
      r.gzip = i % 3 == 0;
      want.push_back(r.body);
      routes.push_back({"/b" + std::to_string(i), r});
    }
    origin_->Serve(routes);
  }

  // Fetches every page on a thread of its own; `hold` keeps each text until all
  // fetches have ended, so the budget stays full of finished answers.
  std::vector<std::string> FetchAll(bool hold) {
    std::vector<std::string> got(kFetches);
    std::vector<PageText> kept(kFetches);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kFetches; ++i) {
      threads.emplace_back([&, i] {
        auto page = GetPage(Url("/b" + std::to_string(i)));
        got[i] = page ? **page : "error: " + page.error().message;
        if (hold && page) kept[i] = *page;
        ++done;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), kFetches);
    return got;
  }

  const std::chrono::seconds stall_ = SharedClient::Get().StallLimit();
};

// Texts dropped as soon as they are read: many transfers wait for room, all complete
// whole, and what answers hold at once stays near the budget: over it only by the one
// answer let past it and a chunk's decoded bytes for each network thread.
TEST_F(AnswerBudgetTest, ManyTransfersWaitForRoomAndAllComplete) {
  std::vector<std::string> want;
  ServePages(want);
  const uint64_t waits = Budget().Waits();
  std::vector<std::string> got = FetchAll(false);
  for (int i = 0; i < kFetches; ++i) EXPECT_TRUE(got[i] == want[i]) << "fetch " << i << ": " << got[i].substr(0, 200);
  EXPECT_GT(Budget().Waits(), waits);
  EXPECT_LE(Budget().Peak(), kTinyBudget + 250000 + 4 * (2u << 20));
  EXPECT_EQ(Budget().Held(), 0u);
}

// Every finished text is kept until all fetches end, so room never returns from them:
// the transfers still complete, one at a time past the budget, and none is stuck.
TEST_F(AnswerBudgetTest, TextsHeldUntilTheEndCannotHoldTheRunStill) {
  std::vector<std::string> want;
  ServePages(want);
  std::vector<std::string> got = FetchAll(true);
  for (int i = 0; i < kFetches; ++i) EXPECT_TRUE(got[i] == want[i]) << "fetch " << i << ": " << got[i].substr(0, 200);
  EXPECT_EQ(Budget().Held(), 0u);
}

// A transfer that waits for room receives nothing meanwhile; that is no stall, however
// long the wait is.
TEST_F(AnswerBudgetTest, AWaitLongerThanTheStallBoundIsNoStall) {
  SharedClient::Get().SetStallLimit(std::chrono::seconds(1));
  std::vector<std::string> want;
  ServePages(want);
  // Room held outside any transfer, as a text in use would hold it, and the one place
  // past the budget taken, as by a transfer that takes long.
  BudgetCharge outside(&Budget());
  outside.GrowTo(kTinyBudget);
  const int slow_transfer = 0;
  ASSERT_TRUE(Budget().MayGrow(&slow_transfer));
  std::vector<std::string> got(kFetches);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kFetches; ++i) {
    threads.emplace_back([&, i] {
      auto page = GetPage(Url("/b" + std::to_string(i)));
      got[i] = page ? **page : "error: " + page.error().message;
      ++done;
    });
  }
  // Longer than the stall bound: the waiting transfers must still be there.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(done.load(), 0);
  outside.Clear();
  Budget().Ended(&slow_transfer);
  for (auto& t : threads) t.join();
  for (int i = 0; i < kFetches; ++i) EXPECT_TRUE(got[i] == want[i]) << "fetch " << i << ": " << got[i].substr(0, 200);
}

}  // namespace
}  // namespace qv::pager

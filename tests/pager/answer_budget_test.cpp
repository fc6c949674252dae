// The answer budget shared by every fetch: transfers that find it full wait, paused,
// and all go on once room returns, however the room is held.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pager/get_page_fixture.h"
#include "pager/limits/answer_budget.h"
#include "pager/shared_client.h"
#include "support/deadline.h"
#include "support/wait.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

constexpr size_t kTinyBudget = 64 * 1024;
constexpr int kFetches = 30;

class AnswerBudgetTest : public GetPageTest {
 protected:
  void SetUp() override {
    GetPageTest::SetUp();
    Budget().SetLimit(kTinyBudget);
  }
  // The budget of the client of the innermost ScopedClient.
  static AnswerBudget& Budget() { return ScopedClient::current()->Budget(); }

  // kFetches pages of 50 to 250 KB, every third gzipped; their bodies in `want`. With
  // `together`, the server sends no body before every request has had its headers,
  // so that all arrive together. Silent pages at `silent_urls_`.
  void ServePages(std::vector<std::string>& want, bool together = false) {
    std::vector<std::pair<std::string, Reply>> routes;
    for (int i = 0; i < kFetches; ++i) {
      Reply r = Body(200, Sample(50000 + (i % 5) * 50000, i));
      r.gzip = i % 3 == 0;
      if (together) r.together = kFetches;
      want.push_back(r.body);
      routes.push_back({"/b" + std::to_string(i), r});
      urls_.push_back(Url(routes.back().first));
    }
    Reply silent;
    silent.silent = true;
    for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
      routes.push_back({"/silent" + std::to_string(i), silent});
      silent_urls_.push_back(Url(routes.back().first));
    }
    origin_->Serve(routes);
  }

  ScopedClient client_;  // made before SetUp, gone after TearDown
  std::vector<std::string> urls_;
  // One for each core, and so at least one for each network thread of a client.
  std::vector<std::string> silent_urls_;
};

// One fetch's end, on the thread that ends it: the text is read there and, unless
// kept, dropped at once, so that its room returns before that thread goes on to let
// another transfer past the budget.
class Ending final : public FetchTarget {
 public:
  Ending(bool hold, std::string& got, PageText& kept) : hold_(hold), got_(got), kept_(kept) {}
  void Fetched(Result<FetchedPage> page) override {
    got_ = page ? *page->Text : "error: " + page.error().message;
    if (hold_ && page) kept_ = page->Text;
    page = Error{"dropped"};
    std::lock_guard lock(mu_);
    ended_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return ended_; });
  }

 private:
  const bool hold_;
  std::string& got_;
  PageText& kept_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// Every page fetched on a thread of its own. With `hold`, each text is kept until all
// fetches have ended, so the budget stays full of finished answers.
struct Fetches {
  Fetches(bool hold, const std::vector<std::string>& urls) {
    for (int i = 0; i < kFetches; ++i) {
      threads.emplace_back([this, hold, i, url = urls[i]] {
        Ending ending(hold, got[i], kept[i]);
        ScopedClient::current()->Fetch(url, ending);
        ending.Wait();
        ++done;
      });
    }
  }
  std::vector<std::string> Join() {
    for (auto& t : threads) t.join();
    EXPECT_EQ(done.load(), kFetches);
    return got;
  }

  std::vector<std::string> got = std::vector<std::string>(kFetches);
  std::vector<PageText> kept = std::vector<PageText>(kFetches);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
};

// Texts dropped as soon as they are read: many transfers wait for room, all complete
// whole, and what answers hold at once stays near the budget: over it only by the one
// answer let past it and a chunk's decoded bytes for each network thread.
TEST_F(AnswerBudgetTest, ManyTransfersWaitForRoomAndAllComplete) {
  qvtest::Watchdog watchdog("the fetches");
  std::vector<std::string> want;
  ServePages(want, true);
  const uint64_t waits = Budget().Waits();
  std::vector<std::string> got = Fetches(false, urls_).Join();
  for (int i = 0; i < kFetches; ++i) EXPECT_TRUE(got[i] == want[i]) << "fetch " << i << ": " << got[i].substr(0, 200);
  EXPECT_GT(Budget().Waits(), waits);
  // A write callback hands over at most 16 KiB, which this text decodes to well under
  // 256 KiB; all bodies together are over 4 MB.
  EXPECT_LE(Budget().Peak(), kTinyBudget + 250000 + 4 * (256u << 10)) << Budget().Peak();
  EXPECT_EQ(Budget().Held(), 0u);
}

// Every finished text is kept until all fetches end, so room never returns from them:
// the transfers still complete, one at a time past the budget, and none is stuck.
TEST_F(AnswerBudgetTest, TextsHeldUntilTheEndCannotHoldTheRunStill) {
  qvtest::Watchdog watchdog("the fetches");
  std::vector<std::string> want;
  ServePages(want);
  std::vector<std::string> got = Fetches(true, urls_).Join();
  for (int i = 0; i < kFetches; ++i) EXPECT_TRUE(got[i] == want[i]) << "fetch " << i << ": " << got[i].substr(0, 200);
  EXPECT_EQ(Budget().Held(), 0u);
}

// A transfer that waits for room receives nothing meanwhile; that is no stall, however
// long the wait is.
TEST_F(AnswerBudgetTest, AWaitLongerThanTheStallBoundIsNoStall) {
  qvtest::Watchdog watchdog("every transfer to wait for room");
  // The total limit ends a silent fetch should the stall limit ever fail to.
  ScopedStallLimit limit(std::chrono::seconds(1), std::chrono::seconds(30));
  Budget().SetLimit(kTinyBudget);
  std::vector<std::string> want;
  ServePages(want);
  // Room held outside any transfer, as a text in use would hold it, and the one place
  // past the budget taken, as by a transfer that takes long.
  BudgetCharge outside(&Budget());
  outside.GrowTo(kTinyBudget);
  const int slow_transfer = 0;
  ASSERT_TRUE(Budget().MayGrow(&slow_transfer));
  const uint64_t waits = Budget().Waits();
  Fetches fetches(false, urls_);
  // Each transfer is told to wait once, at its body's first bytes, and then hears
  // nothing until room returns.
  ASSERT_TRUE(qvtest::PollUntil([&] { return Budget().Waits() - waits >= kFetches; }, qvtest::kWaitLimit))
      << Budget().Waits() - waits << " of " << kFetches << " transfers wait for room";
  // Transfers to a silent server, set off after the last wait began, one on each
  // network thread at least: their stall ends show that every thread has swept its
  // transfers past the stall bound of the waiting ones too.
  watchdog.Waiting("the silent fetches to stall");
  const std::vector<std::string> stalled = FetchOnThreads(silent_urls_);
  for (size_t i = 0; i < stalled.size(); ++i) {
    EXPECT_EQ(stalled[i], "error: Get " + silent_urls_[i] +
                              ": timeout awaiting response headers: no byte received for 1 seconds");
  }
  // The waiting transfers must still be there, each told to wait just once.
  EXPECT_EQ(fetches.done.load(), 0);
  EXPECT_EQ(Budget().Waits() - waits, uint64_t{kFetches});
  watchdog.Waiting("the fetches, once room has returned");
  outside.Clear();
  Budget().Ended(&slow_transfer);
  std::vector<std::string> got = fetches.Join();
  for (int i = 0; i < kFetches; ++i) EXPECT_TRUE(got[i] == want[i]) << "fetch " << i << ": " << got[i].substr(0, 200);
}

}  // namespace
}  // namespace qv::pager

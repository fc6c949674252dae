#include "pager/wire/network_thread.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "../support/deadline.h"

namespace qv::pager {
namespace {

struct NoHome final : HostHome {
  const NetworkThread* HomeThread(const std::string&) const override { return nullptr; }
};

// One transfer whose end runs `then` on the network thread.
struct Transfer final : TransferDone {
  explicit Transfer(const char* url) : easy(curl_easy_init()) {
    // A scheme the handle may not speak: curl ends the transfer at its first action.
    curl_easy_setopt(easy, CURLOPT_URL, url);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  }
  ~Transfer() { curl_easy_cleanup(easy); }
  void Ended(CURLcode) override {
    if (then) then();
    ended.ArriveAndWait();
  }

  CURL* easy;
  TransferWatch watch;
  NetworkThread::Job job{easy, &watch, this};
  std::function<void()> then;
  qvtest::Rendezvous ended{2};  // its end and the test
};

class NetworkThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    auto made = NetworkThread::Make(ClientParts{limits_, hosts_, budget_, home_, nullptr}, 4, 64);
    ASSERT_TRUE(made.ok()) << made.error().message;
    thread_ = std::move(*made);
  }

  ClientLimits limits_;
  HostLimit hosts_;
  AnswerBudget budget_{1 << 20};
  NoHome home_;
  std::unique_ptr<NetworkThread> thread_;
};

// Transfers that end together are handed over one by one, and the work each hands
// back may start a request: the next request of a chain (a listing page after the one
// that just ended) goes out at once, not after every other transfer's end is handed
// over.
TEST_F(NetworkThreadTest, AJobQueuedAtATransfersEndStartsBeforeTheNextEndIsHandedOver) {
  qvtest::Watchdog watchdog("the transfers' ends");
  Transfer first("gopher://a.invalid/"), a("gopher://a.invalid/1"), b("gopher://a.invalid/2"),
      next("gopher://a.invalid/next");
  // Queued from the network thread, so that both start in one turn and end in one
  // action of curl's.
  first.then = [&] {
    thread_->Submit(a.job);
    thread_->Submit(b.job);
  };
  std::mutex mu;
  bool queued = false;
  bool started_before_other_end = false;
  auto end = [&] {
    std::lock_guard lock(mu);
    if (!queued) {
      queued = true;
      thread_->Submit(next.job);
    } else {
      started_before_other_end = next.watch.thread == thread_.get();
    }
  };
  a.then = end;
  b.then = end;
  thread_->Submit(first.job);
  for (Transfer* t : {&first, &a, &b, &next}) ASSERT_TRUE(t->ended.ArriveAndWait());
  EXPECT_TRUE(queued);
  EXPECT_TRUE(started_before_other_end);
  // The thread, idle again, still wakes for a job queued from elsewhere.
  Transfer late("gopher://a.invalid/late");
  thread_->Submit(late.job);
  EXPECT_TRUE(late.ended.ArriveAndWait());
}

}  // namespace
}  // namespace qv::pager

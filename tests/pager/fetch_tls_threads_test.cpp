// Fetches over TLS from many transfers at once in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pager/fetch_all.h"
#include "pager/fetch_tls_fixture.h"
#include "pager/limits/limits.h"
#include "pager/shared_client.h"
#include "support/deadline.h"

namespace {

using qvtest::FetchTlsTest;
using qvtest::Text;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream fields(line);
  std::vector<std::string> words;
  for (std::string w; fields >> w;) words.push_back(w);
  return words;
}

std::string Joined(const std::vector<std::string>& lines, size_t from) {
  std::string all;
  for (size_t i = from; i < lines.size(); ++i) all += lines[i] + "\n";
  return all;
}

// Fetches through a client in this process, which trusts the test CA and sees no
// proxy; the environment is put back after.
class InProcessTlsTest : public FetchTlsTest {
 protected:
  static constexpr const char* kNames[] = {"SSL_CERT_FILE", "SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy",
                                           "HTTP_PROXY",    "http_proxy",   "NO_PROXY",    "no_proxy"};
  void SetUp() override {
    FetchTlsTest::SetUp();
    if (IsSkipped()) return;
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
    setenv("SSL_CERT_FILE", nginx_->CaFile().c_str(), 1);
    auto client = qv::pager::SharedClient::Make();
    ASSERT_TRUE(client.ok()) << client.error().message;
    client_ = std::move(*client);
  }
  void TearDown() override {
    client_.reset();
    for (const char* name : kNames) {
      auto it = saved_.find(name);
      if (it == saved_.end()) unsetenv(name);
      else setenv(name, it->second.c_str(), 1);
    }
  }

  // The fetches' results and the threads that handed them over (the network threads
  // that ran their last transfers).
  struct Results final : qv::pager::FetchTarget {
    explicit Results(size_t count) : left(static_cast<std::ptrdiff_t>(count)) {}
    void Fetched(qv::Result<qv::pager::FetchedPage> page) override {
      // Under the lock, which the waiter takes once woken: the latch is not touched
      // after it is gone.
      std::lock_guard lock(mu);
      if (page.ok()) ++ok;
      else errors.push_back(page.error().message);
      threads.insert(std::this_thread::get_id());
      left.count_down();
    }
    std::latch left;
    std::mutex mu;
    size_t ok = 0;
    std::vector<std::string> errors;
    std::set<std::thread::id> threads;
  };

  // Fetches every address of `urls` at once, each from a thread of its own.
  void FetchFromThreads(const std::vector<std::string>& urls, Results& into) {
    std::latch go(1);
    std::vector<std::thread> callers;
    for (const std::string& url : urls) {
      callers.emplace_back([&, url] {
        go.wait();
        client_->Fetch(url, into);
      });
    }
    go.count_down();
    for (auto& t : callers) t.join();
    into.left.wait();
    std::lock_guard lock(into.mu);
  }

  static size_t NetworkThreads() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, qv::pager::kMaxNetworkThreads);
  }
  // The threads a fetch outside a chain may take: all but the chain's own, where it has one.
  static size_t PostThreads() {
    return NetworkThreads() - (NetworkThreads() >= qv::pager::kMinThreadsForAChainLane ? 1 : 0);
  }

  std::map<std::string, std::string> saved_;
  std::unique_ptr<qv::pager::SharedClient> client_;
};

TEST_F(FetchTlsTest, ConcurrentFetchesShareOneConnection) {
  qvtest::Watchdog watchdog("the fetch program and nginx's log");
  std::vector<std::string> urls;
  for (int i = 0; i < 20; ++i) urls.push_back(nginx_->Url("/hello.txt?n=" + std::to_string(i)));
  size_t before = nginx_->AccessLog(0).size();
  auto o = Fetch(urls);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.size(), 20 * Text(3000).size());
  auto log = nginx_->AccessLog(before + 20);
  ASSERT_EQ(log.size(), before + 20);
  std::set<std::string> connections;
  for (size_t i = before; i < log.size(); ++i) {
    EXPECT_TRUE(log[i].starts_with("HTTP/2.0 \"Quorvane/2.0\" ")) << log[i];
    std::istringstream fields(log[i]);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    connections.insert(words.at(words.size() - 2));
  }
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace

namespace {

// Once the origin is known to speak HTTP/1.1, its handshakes run on every network
// thread but the one a chain's fetches keep to themselves, and each resumes the session
// the first one got: one full handshake in all.
TEST_F(InProcessTlsTest, Http1OriginSpreadsOverEveryThreadAndResumesOneSession) {
  qvtest::Watchdog watchdog("the fetches over HTTP/1.1 with TLS and nginx's log");
  const std::string port = std::to_string(nginx_->http1_tls_port());
  size_t before = nginx_->SessionLog(0).size();
  ASSERT_TRUE(qv::pager::FetchNow(*client_, nginx_->Http1TlsUrl("/hello.txt?first")).ok());
  const size_t kFetches = 10 * NetworkThreads();
  std::vector<std::string> urls;
  for (size_t i = 0; i < kFetches; ++i) urls.push_back(nginx_->Http1TlsUrl("/hello.txt?n=" + std::to_string(i)));
  Results fetched(kFetches);
  FetchFromThreads(urls, fetched);
  EXPECT_EQ(fetched.ok, kFetches) << (fetched.errors.empty() ? "" : fetched.errors[0]);
  EXPECT_EQ(fetched.threads.size(), PostThreads());

  auto log = nginx_->SessionLog(before + 1 + kFetches);
  ASSERT_EQ(log.size(), before + 1 + kFetches);
  std::map<std::string, std::string> reused;  // connection -> "r" or "."
  for (size_t i = before; i < log.size(); ++i) {
    auto words = Words(log[i]);
    ASSERT_EQ(words.size(), 4u) << log[i];
    EXPECT_EQ(words[0], port) << log[i];
    reused.emplace(words[1], words[2]);
  }
  EXPECT_EQ(Words(log[before])[2], ".") << "the first connection makes a full handshake";
  size_t full = std::count_if(reused.begin(), reused.end(), [](const auto& c) { return c.second == "."; });
  EXPECT_EQ(full, 1u) << Joined(log, before);
  EXPECT_GE(reused.size(), PostThreads()) << "a connection of each thread";
}

// Many fetches from many threads, first while the origin is unknown and then once it
// is known to speak HTTP/2, all go over one connection from one network thread.
TEST_F(InProcessTlsTest, Http2OriginKeepsOneConnectionFromManyThreads) {
  qvtest::Watchdog watchdog("the fetches over HTTP/2 and nginx's log");
  const std::string port = std::to_string(nginx_->port());
  size_t before = nginx_->SessionLog(0).size();
  constexpr size_t kFetches = 20;
  std::set<std::thread::id> threads;
  for (const char* round : {"cold", "warm"}) {
    std::vector<std::string> urls;
    for (size_t i = 0; i < kFetches; ++i) {
      urls.push_back(nginx_->Url("/hello.txt?" + std::string(round) + "=" + std::to_string(i)));
    }
    Results one(kFetches);
    FetchFromThreads(urls, one);
    EXPECT_EQ(one.ok, kFetches) << (one.errors.empty() ? "" : one.errors[0]);
    threads.insert(one.threads.begin(), one.threads.end());
  }
  EXPECT_EQ(threads.size(), 1u);
  auto log = nginx_->SessionLog(before + 2 * kFetches);
  ASSERT_EQ(log.size(), before + 2 * kFetches);
  std::set<std::string> connections;
  for (size_t i = before; i < log.size(); ++i) {
    auto words = Words(log[i]);
    ASSERT_EQ(words.size(), 4u) << log[i];
    EXPECT_EQ(words[0], port) << log[i];
    connections.insert(words[1]);
  }
  EXPECT_EQ(connections.size(), 1u) << Joined(log, before);
}

}  // namespace

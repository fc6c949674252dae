#pragma once
// GetPage against our scripted origin on 127.0.0.1, in this process: the fixture the
// get_page test files share (one suite, one origin).
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pager/fetch_all.h"
#include "pager/get_page.h"
#include "pager/shared_client.h"
#include "pager/test_servers.h"

namespace qv::pager {

// Text that compresses well but is not all one byte.
inline std::string Sample(size_t size, int seed) {
  std::string s;
  while (s.size() < size) s += "<p>line " + std::to_string(s.size() * 31 + seed) + " of the page</p>\n";
  s.resize(size);
  return s;
}

// `text` as one gzip member.
inline std::string Gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A client for a test, which cannot go on without one.
inline std::unique_ptr<SharedClient> MakeClient(ClientLimits limits = {}) {
  auto client = SharedClient::Make(limits);
  if (!client) {
    ADD_FAILURE() << client.error().message;
    std::abort();
  }
  return std::move(*client);
}

class GetPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    origin_ = new qvtest::Origin();
    client_ = MakeClient().release();
  }
  static void TearDownTestSuite() {
    delete client_;
    client_ = nullptr;
    delete origin_;
    origin_ = nullptr;
  }
  void SetUp() override { origin_->ForgetRequests(); }

  static std::string Url(const std::string& path) { return origin_->Url(path); }
  static std::string Port() { return std::to_string(origin_->port()); }

  // The page text, or the error's text behind "error: ", fetched by the client of
  // the innermost ScopedClient, or else the suite's, with the shipped limits. Any
  // number of threads at once.
  static std::string Fetch(const std::string& url);
  // Fetch for each of `urls` on a thread of its own, the threads set off together;
  // the results in the order of `urls`.
  static std::vector<std::string> FetchOnThreads(const std::vector<std::string>& urls);

  static inline qvtest::Origin* origin_ = nullptr;
  static inline SharedClient* client_ = nullptr;
};

// A client with the given limits for one scope: GetPageTest::Fetch uses it until the
// scope is left, a failed assertion included.
class ScopedClient {
 public:
  explicit ScopedClient(ClientLimits limits = {}) : client_(MakeClient(limits)), outer_(current_) {
    current_ = client_.get();
  }
  ~ScopedClient() { current_ = outer_; }
  ScopedClient(const ScopedClient&) = delete;
  ScopedClient& operator=(const ScopedClient&) = delete;

  SharedClient& client() { return *client_; }
  static SharedClient* current() { return current_; }

 private:
  std::unique_ptr<SharedClient> client_;
  SharedClient* outer_;
  static inline SharedClient* current_ = nullptr;
};

// Shortens the stall limit, and the total limit when given, for one scope.
class ScopedStallLimit : public ScopedClient {
 public:
  explicit ScopedStallLimit(std::chrono::seconds stall, std::optional<std::chrono::seconds> total = std::nullopt)
      : ScopedClient(Limits(stall, total)) {}

 private:
  static ClientLimits Limits(std::chrono::seconds stall, std::optional<std::chrono::seconds> total) {
    ClientLimits limits;
    limits.stall = stall;
    if (total) limits.total = *total;
    return limits;
  }
};

inline std::string GetPageTest::Fetch(const std::string& url) {
  SharedClient* client = ScopedClient::current() != nullptr ? ScopedClient::current() : client_;
  auto page = FetchNow(*client, url);
  if (!page) return "error: " + page.error().message;
  EXPECT_NE(*page, nullptr);
  return **page;
}

inline std::vector<std::string> GetPageTest::FetchOnThreads(const std::vector<std::string>& urls) {
  std::vector<std::string> got(urls.size());
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < urls.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      got[i] = Fetch(urls[i]);
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  return got;
}

inline qvtest::Reply Body(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  qvtest::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

}  // namespace qv::pager

#pragma once
// GetPage against our scripted origin on 127.0.0.1, in this process: the fixture the
// get_page test files share (one suite, one origin).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

class GetPageTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { origin_ = new qvtest::Origin(); }
  static void TearDownTestSuite() {
    delete origin_;
    origin_ = nullptr;
  }
  void SetUp() override { origin_->ForgetRequests(); }

  static std::string Url(const std::string& path) { return origin_->Url(path); }
  static std::string Port() { return std::to_string(origin_->port()); }

  // The page text, or the error's text behind "error: ".
  static std::string Fetch(const std::string& url) {
    auto page = GetPage(url);
    if (!page) return "error: " + page.error().message;
    EXPECT_NE(*page, nullptr);
    return **page;
  }

  static inline qvtest::Origin* origin_ = nullptr;
};

// Shortens the shared client's stall limit, and its total limit when given, for one
// scope and gives the old ones back however the scope is left, a failed assertion
// included, so later tests keep theirs.
class ScopedStallLimit {
 public:
  explicit ScopedStallLimit(std::chrono::seconds stall, std::optional<std::chrono::seconds> total = std::nullopt)
      : stall_(SharedClient::Get().StallLimit()), total_(SharedClient::Get().TotalLimit()) {
    SharedClient::Get().SetStallLimit(stall);
    SharedClient::Get().SetTotalLimit(total.value_or(total_));
  }
  ~ScopedStallLimit() {
    SharedClient::Get().SetStallLimit(stall_);
    SharedClient::Get().SetTotalLimit(total_);
  }
  ScopedStallLimit(const ScopedStallLimit&) = delete;
  ScopedStallLimit& operator=(const ScopedStallLimit&) = delete;

 private:
  const std::chrono::seconds stall_;
  const std::chrono::seconds total_;
};

inline qvtest::Reply Body(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  qvtest::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

}  // namespace qv::pager

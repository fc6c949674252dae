// Fetches over TLS from nginx (HTTP/2), run through tools/fetch in a child process
// because the trusted roots are read once per process.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pager/test_servers.h"
#include "support/process.h"

namespace {

const std::string kFetch = std::string(QV_BINARY_DIR) + "/tools/fetch";

std::string Text(size_t size) {
  std::string s;
  while (s.size() < size) s += "<li>entry " + std::to_string(s.size()) + " of a page served over TLS</li>\n";
  s.resize(size);
  return s;
}

class FetchTlsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qvtest::Nginx::Available()) return;
    origin_ = new qvtest::Origin();
    nginx_ = new qvtest::Nginx("    location = /to-http { return 302 " + origin_->Url("/landing") +
                               "; }\n"
                               "    location = /to-https { return 302 /hello.txt; }\n");
    nginx_->Put("hello.txt", Text(3000));
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete origin_;
    nginx_ = nullptr;
    origin_ = nullptr;
  }
  void SetUp() override {
    if (nginx_ == nullptr) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
  }

  static qvtest::Outcome Fetch(const std::vector<std::string>& urls, bool trust_ca = true) {
    return qvtest::RunProgram(kFetch, urls, {trust_ca ? "SSL_CERT_FILE=" + nginx_->CaFile() : "SSL_CERT_FILE",
                                             "SSL_CERT_DIR", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                             "http_proxy"});
  }

  static qvtest::Origin* origin_;
  static qvtest::Nginx* nginx_;
};
qvtest::Origin* FetchTlsTest::origin_ = nullptr;
qvtest::Nginx* FetchTlsTest::nginx_ = nullptr;

TEST_F(FetchTlsTest, TrustedServerAnswersOverHttp2WithGzipDecoded) {
  size_t before = nginx_->AccessLog(0).size();
  auto o = Fetch({nginx_->Url("/hello.txt")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out == Text(3000));
  auto log = nginx_->AccessLog(before + 1);
  ASSERT_EQ(log.size(), before + 1);
  // Protocol, the HTTP/2 product token, what we asked for, and that nginx sent gzip.
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt \"-\" ")) << log.back();
  EXPECT_TRUE(log.back().ends_with(" \"gzip\"")) << log.back();
}

TEST_F(FetchTlsTest, UnknownAuthorityFailsVerification) {
  auto o = Fetch({nginx_->Url("/hello.txt")}, false);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  std::string want = "Get " + nginx_->Url("/hello.txt") + ": tls: failed to verify certificate: ";
  EXPECT_TRUE(o.err.starts_with(want)) << o.err;
  EXPECT_NE(o.err.find("certificate"), o.err.rfind("certificate")) << o.err;  // says which problem
}

TEST_F(FetchTlsTest, ConcurrentFetchesShareOneConnection) {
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

TEST_F(FetchTlsTest, RefererFollowsTheSchemeRule) {
  // https to http: none.
  size_t before = nginx_->AccessLog(0).size();
  origin_->ForgetRequests();
  qvtest::Reply landing;
  landing.body = "landed";
  origin_->Serve({{"/landing", landing}});
  auto o = Fetch({nginx_->Url("/to-http")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "landed");
  auto requests = origin_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("Referer"), std::string::npos) << requests[0];

  // https to https: the previous address.
  o = Fetch({nginx_->Url("/to-https")});
  ASSERT_EQ(o.status, 0) << o.err;
  auto log = nginx_->AccessLog(before + 3);
  ASSERT_EQ(log.size(), before + 3);
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt \"" + nginx_->Url("/to-https") +
                                     "\""))
      << log.back();

  // From an address with a fragment: the address without it (RFC 9110, section 10.1.3).
  o = Fetch({nginx_->Url("/to-https#frag")});
  ASSERT_EQ(o.status, 0) << o.err;
  log = nginx_->AccessLog(before + 5);
  ASSERT_EQ(log.size(), before + 5);
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt \"" + nginx_->Url("/to-https") +
                                     "\""))
      << log.back();
}

}  // namespace

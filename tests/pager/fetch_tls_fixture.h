#pragma once
// Fetches over TLS from nginx (HTTP/2), run through tools/fetch in a child process
// because the trusted roots are read once per process: the fixture the fetch_tls test
// files share (one suite, one nginx).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pager/test_servers.h"
#include "support/process.h"

namespace qvtest {

inline const std::string kFetch = std::string(QV_BINARY_DIR) + "/tools/fetch";

inline std::string Text(size_t size) {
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

  static inline qvtest::Origin* origin_ = nullptr;
  static inline qvtest::Nginx* nginx_ = nullptr;
};

}  // namespace qvtest

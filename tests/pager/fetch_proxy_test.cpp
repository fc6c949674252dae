// Proxy choice and what a proxy sees, run through tools/fetch in child processes
// because the proxy environment is read once per process. "site.test" resolves
// nowhere, so a fetch that went direct fails with the lookup error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pager/test_servers.h"
#include "support/process.h"

namespace {

const std::string kFetch = std::string(QV_BINARY_DIR) + "/tools/fetch";

class FetchProxyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    origin_ = new qvtest::Origin();
    qvtest::Reply page;
    page.body = "from origin";
    origin_->Serve({{"/page", page}});
    if (qvtest::Nginx::Available()) {
      nginx_ = new qvtest::Nginx();
      nginx_->Put("hello.txt", "through the tunnel");
    }
    int tunnel_port = nginx_ ? nginx_->port() : origin_->port();
    proxy_ = new qvtest::Proxy(origin_->port(), tunnel_port);
    refusing_ = new qvtest::Proxy(origin_->port(), tunnel_port, "403 Forbidden");
  }
  static void TearDownTestSuite() {
    delete refusing_;
    delete proxy_;
    delete nginx_;
    delete origin_;
  }

  // Runs fetch with only `env` among the proxy settings.
  static qvtest::Outcome Fetch(const std::string& url, std::vector<std::string> env) {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy",
                             "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      bool given = false;
      for (const auto& e : env) given = given || e.starts_with(std::string(name) + "=");
      if (!given) env.push_back(name);
    }
    return qvtest::RunProgram(kFetch, {url}, env);
  }

  static std::string ProxyAt() { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }

  static qvtest::Origin* origin_;
  static qvtest::Nginx* nginx_;
  static qvtest::Proxy* proxy_;
  static qvtest::Proxy* refusing_;
};
qvtest::Origin* FetchProxyTest::origin_ = nullptr;
qvtest::Nginx* FetchProxyTest::nginx_ = nullptr;
qvtest::Proxy* FetchProxyTest::proxy_ = nullptr;
qvtest::Proxy* FetchProxyTest::refusing_ = nullptr;

TEST_F(FetchProxyTest, EnvironmentChoosesTheProxy) {
  const std::string site = "http://site.test/page";
  const std::string direct = "Get http://site.test/page: dial tcp: lookup site.test: no such host\n";
  const std::string proxy = ProxyAt();
  const std::string bare = "127.0.0.1:" + std::to_string(proxy_->port());
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string url;
    std::string out;  // the page text, or
    std::string err;  // the start of the error text
    size_t proxied;   // requests the proxy saw
  } cases[] = {
      {"no proxy", {}, site, "", direct, 0},
      {"HTTP_PROXY", {"HTTP_PROXY=" + proxy}, site, "from origin", "", 1},
      {"http_proxy", {"http_proxy=" + proxy}, site, "from origin", "", 1},
      {"upper case first", {"HTTP_PROXY=" + proxy, "http_proxy=http://127.0.0.1:1"}, site, "from origin", "", 1},
      {"value without scheme", {"HTTP_PROXY=" + bare}, site, "from origin", "", 1},
      {"NO_PROXY *", {"HTTP_PROXY=" + proxy, "NO_PROXY=*"}, site, "", direct, 0},
      {"no_proxy", {"HTTP_PROXY=" + proxy, "no_proxy=site.test"}, site, "", direct, 0},
      {"leading dot", {"HTTP_PROXY=" + proxy, "NO_PROXY=.test"}, site, "", direct, 0},
      {"leading dot matches the bare name", {"HTTP_PROXY=" + proxy, "NO_PROXY=.site.test"}, site, "", direct, 0},
      {"entry covers subdomains", {"HTTP_PROXY=" + proxy, "NO_PROXY=site.test"}, "http://www.site.test/page", "",
       "Get http://www.site.test/page: dial tcp: lookup www.site.test: no such host\n", 0},
      {"entry is not a suffix match", {"HTTP_PROXY=" + proxy, "NO_PROXY=te.test"}, site, "from origin", "", 1},
      {"port-only entry skipped", {"HTTP_PROXY=" + proxy, "NO_PROXY=:8080"}, site, "from origin", "", 1},
      {"entry port ignored", {"HTTP_PROXY=" + proxy, "NO_PROXY=site.test:8080"}, site, "", direct, 0},
      {"case and blanks", {"HTTP_PROXY=" + proxy, "NO_PROXY= other.example ,  SITE.Test "}, site, "", direct, 0},
      {"loopback goes direct", {"HTTP_PROXY=" + proxy}, origin_->Url("/page"), "from origin", "", 0},
      {"HTTPS_PROXY is not for http", {"HTTPS_PROXY=" + proxy}, site, "", direct, 0},
      {"REQUEST_METHOD refuses HTTP_PROXY", {"HTTP_PROXY=" + proxy, "REQUEST_METHOD=GET"}, site, "",
       "Get http://site.test/page: ", 0},
      {"invalid proxy", {"HTTP_PROXY=http://[::1"}, site, "", "Get http://site.test/page: invalid proxy address ", 0},
      {"CONNECT refused",
       {"HTTPS_PROXY=http://127.0.0.1:" + std::to_string(refusing_->port())},
       "https://site.test/page",
       "",
       "Get https://site.test/page: 403 Forbidden\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = proxy_->Requests().size();
    auto o = Fetch(c.url, c.env);
    EXPECT_EQ(o.out, c.out);
    if (c.err.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
    }
    EXPECT_EQ(proxy_->Requests().size() - before, c.proxied);
  }
}

TEST_F(FetchProxyTest, ProxySeesOnlyTheRequestsHeaders) {
  std::string proxy = "http://pu:pp@127.0.0.1:" + std::to_string(proxy_->port());
  size_t before = proxy_->Requests().size();
  auto o = Fetch("http://u:p@b\xc3\xbc" "cher.example/page?x=1", {"HTTP_PROXY=" + proxy});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "from origin");
  auto requests = proxy_->Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back(),
            "GET http://xn--bcher-kva.example/page?x=1 HTTP/1.1\r\n"
            "Host: xn--bcher-kva.example\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n"
            "User-Agent: Quorvane/1.1\r\n"
            "Authorization: Basic dTpw\r\n"
            "Accept-Encoding: gzip\r\n"
            "\r\n");
}

TEST_F(FetchProxyTest, HttpsGoesThroughATunnel) {
  if (nginx_ == nullptr) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
  std::string proxy = "http://pu:pp@127.0.0.1:" + std::to_string(proxy_->port());
  std::string authority = "site.test:" + std::to_string(nginx_->port());
  size_t before = proxy_->Requests().size();
  size_t logged = nginx_->AccessLog(0).size();
  auto o = Fetch("https://" + authority + "/hello.txt",
                 {"HTTPS_PROXY=" + proxy, "SSL_CERT_FILE=" + nginx_->CaFile()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "through the tunnel");
  auto requests = proxy_->Requests();
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back(),
            "CONNECT " + authority + " HTTP/1.1\r\n"
            "Host: " + authority + "\r\n"
            "User-Agent: Quorvane/1.1\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n"
            "\r\n");
  auto log = nginx_->AccessLog(logged + 1);
  ASSERT_EQ(log.size(), logged + 1);
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt ")) << log.back();
}

}  // namespace

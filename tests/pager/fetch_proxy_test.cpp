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
    digest_ = new qvtest::Proxy(origin_->port(), tunnel_port, "200 Connection established",
                                {"--auth", "pu:" + kDigestPassword, "--offer", "digest"});
  }
  static void TearDownTestSuite() {
    delete digest_;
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
  static qvtest::Proxy* digest_;  // asks for Digest, refusing Basic
  static inline const std::string kDigestPassword = "s3cr3t-Pw";
};
qvtest::Origin* FetchProxyTest::origin_ = nullptr;
qvtest::Nginx* FetchProxyTest::nginx_ = nullptr;
qvtest::Proxy* FetchProxyTest::proxy_ = nullptr;
qvtest::Proxy* FetchProxyTest::refusing_ = nullptr;
qvtest::Proxy* FetchProxyTest::digest_ = nullptr;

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
       "Get http://site.test/page: refusing to use the HTTP_PROXY value while REQUEST_METHOD is set (", 0},
      {"REQUEST_METHOD refuses http_proxy", {"http_proxy=" + proxy, "REQUEST_METHOD=GET"}, site, "",
       "Get http://site.test/page: refusing to use the http_proxy value while REQUEST_METHOD is set (", 0},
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

namespace {

// A request head with the value of its Digest credentials, which hold a random
// cnonce, shown as "Digest <username=...>" when it names the user and realm and
// answers one of the proxy's nonces (checked by the proxy itself).
std::string WithDigestShown(const std::string& head) {
  const std::string field = "Proxy-Authorization: Digest ";
  size_t at = head.find(field);
  if (at == std::string::npos) return head;
  size_t end = head.find("\r\n", at);
  std::string value = head.substr(at + field.size(), end - at - field.size());
  bool named = value.starts_with("username=\"pu\", realm=\"quorvane-test\", nonce=\"");
  return head.substr(0, at) + field + (named ? "<username=pu>" : value) + head.substr(end);
}

}  // namespace

namespace {

// A proxy that refuses Basic and asks for Digest: Basic still goes first, then the
// request goes once more with Digest credentials; wrong ones end with the 407.
TEST_F(FetchProxyTest, DigestAnsweredOnceAfterBasic) {
  const std::string good = "http://pu:" + kDigestPassword + "@127.0.0.1:" + std::to_string(digest_->port());
  const std::string bad = "http://pu:wr0ng-Pw@127.0.0.1:" + std::to_string(digest_->port());
  const std::string get =
      "GET http://site.test/page HTTP/1.1\r\n"
      "Host: site.test\r\n"
      "Proxy-Authorization: Basic cHU6czNjcjN0LVB3\r\n"  // pu:s3cr3t-Pw
      "User-Agent: Quorvane/1.1\r\n"
      "Accept-Encoding: gzip\r\n"
      "\r\n";
  const std::string get_digest =
      "GET http://site.test/page HTTP/1.1\r\n"
      "Host: site.test\r\n"
      "Proxy-Authorization: Digest <username=pu>\r\n"
      "User-Agent: Quorvane/1.1\r\n"
      "Accept-Encoding: gzip\r\n"
      "\r\n";
  struct Case {
    const char* name;
    std::string proxy, out;
    std::string first;  // the Basic request as the proxy saw it
  } cases[] = {
      {"right password", good, "from origin", get},
      {"wrong password: the 407 page is the text", bad, "proxy credentials needed",
       "GET http://site.test/page HTTP/1.1\r\n"
       "Host: site.test\r\n"
       "Proxy-Authorization: Basic cHU6d3IwbmctUHc=\r\n"  // pu:wr0ng-Pw
       "User-Agent: Quorvane/1.1\r\n"
       "Accept-Encoding: gzip\r\n"
       "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = digest_->Requests().size();
    auto o = Fetch("http://site.test/page", {"HTTP_PROXY=" + c.proxy});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
    auto requests = digest_->Requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before], c.first);
    EXPECT_EQ(WithDigestShown(requests[before + 1]), get_digest);
  }
}

TEST_F(FetchProxyTest, DigestAnsweredOnceAfterBasicThroughATunnel) {
  if (nginx_ == nullptr) GTEST_SKIP() << "nginx is not installed (scripts/install-deps installs it)";
  const std::string authority = "site.test:" + std::to_string(nginx_->port());
  const std::string connect = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  struct Case {
    const char* name;
    std::string password, basic, out, err;
  } cases[] = {
      {"right password", kDigestPassword, "cHU6czNjcjN0LVB3", "through the tunnel", ""},
      {"wrong password", "wr0ng-Pw", "cHU6d3IwbmctUHc=", "",
       "Get https://" + authority + "/hello.txt: 407 Proxy Authentication Required\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = digest_->Requests().size();
    auto o = Fetch("https://" + authority + "/hello.txt",
                   {"HTTPS_PROXY=http://pu:" + c.password + "@127.0.0.1:" + std::to_string(digest_->port()),
                    "SSL_CERT_FILE=" + nginx_->CaFile()});
    EXPECT_EQ(o.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, c.err);
    auto requests = digest_->Requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before], connect + "User-Agent: Quorvane/1.1\r\nProxy-Authorization: Basic " + c.basic +
                                    "\r\n\r\n");
    EXPECT_EQ(WithDigestShown(requests[before + 1]),
              connect + "Proxy-Authorization: Digest <username=pu>\r\nUser-Agent: Quorvane/1.1\r\n\r\n");
  }
}

// The scheme of each request's Proxy-Authorization ("-" for none), blank-separated.
std::string Schemes(const std::vector<std::string>& requests, size_t from) {
  std::string out;
  for (size_t i = from; i < requests.size(); ++i) {
    const std::string field = "\r\nProxy-Authorization: ";
    size_t at = requests[i].find(field);
    std::string scheme = at == std::string::npos ? "-" : requests[i].substr(at + field.size(),
                                                                             requests[i].find(' ', at + field.size()) -
                                                                                 at - field.size());
    out += (out.empty() ? "" : " ") + scheme;
  }
  return out;
}

// Which challenge is answered, and that each is answered once: Digest or NTLM with
// the address's credentials, before Negotiate, which needs a Kerberos ticket (none
// here) and is tried only when offered alone; a proxy of Basic alone gets no second
// request. Plain requests and tunnels alike.
TEST_F(FetchProxyTest, ProxyChallengesAnsweredOnce) {
  const struct {
    const char* name;
    std::string offer, credentials, schemes;
    bool passes;
  } cases[] = {
      {"digest", "digest", "pu:pw", "Basic Digest", true},
      {"digest, wrong password", "digest", "pu:wrong", "Basic Digest", false},
      {"negotiate and digest", "negotiate,digest", "pu:pw", "Basic Digest", true},
      {"ntlm", "ntlm", "pu:pw", "Basic NTLM NTLM", true},
      {"negotiate and ntlm", "negotiate,ntlm", "pu:pw", "Basic NTLM NTLM", true},
      {"ntlm, wrong user", "ntlm", "someone:pw", "Basic NTLM NTLM", false},
      {"negotiate alone, no ticket", "negotiate", "pu:pw", "Basic -", false},
      {"basic, wrong password", "basic,digest", "pu:wrong", "Basic Digest", false},
      {"basic alone, wrong password", "basic", "pu:wrong", "Basic", false},
      {"no credentials", "digest", "", "-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool tunnel : {false, true}) {
      SCOPED_TRACE(tunnel ? "through a tunnel" : "plain");
      if (tunnel && nginx_ == nullptr) continue;
      int tunnel_port = nginx_ ? nginx_->port() : origin_->port();
      qvtest::Proxy proxy(origin_->port(), tunnel_port, "200 Connection established",
                          {"--auth", "pu:pw", "--offer", c.offer});
      std::string address =
          "http://" + (c.credentials.empty() ? "" : c.credentials + "@") + "127.0.0.1:" + std::to_string(proxy.port());
      std::string url = tunnel ? "https://site.test:" + std::to_string(tunnel_port) + "/hello.txt"
                               : "http://site.test/page";
      auto o = Fetch(url, {std::string(tunnel ? "HTTPS_PROXY=" : "HTTP_PROXY=") + address,
                           "SSL_CERT_FILE=" + (nginx_ ? nginx_->CaFile() : ""), "KRB5CCNAME=/nonexistent"});
      if (c.passes) {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, tunnel ? "through the tunnel" : "from origin");
      } else if (tunnel) {
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "Get " + url + ": 407 Proxy Authentication Required\n");
      } else {
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "proxy credentials needed");
      }
      EXPECT_EQ(Schemes(proxy.Requests(), 0), c.schemes);
    }
  }
}

// The refusal's status alone decides: a 407 to CONNECT announcing 10 MB, sent
// slowly and never to its end, fails the fetch at once with its status line. Read
// to its end, as it was a byte a system call, the fetch would wait for the body.
// So does a Digest challenge with such a body, which is not worth reading for the
// next CONNECT.
TEST_F(FetchProxyTest, RefusedTunnelEndsAtItsHead) {
  qvtest::Proxy refusing(origin_->port(), origin_->port(), "407 Proxy Authentication Required",
                         {"--refusal-body", "10485760"});
  qvtest::Proxy challenging(origin_->port(), origin_->port(), "200 Connection established",
                            {"--auth", "pu:pp", "--offer", "digest", "--refusal-body", "10485760"});
  const struct {
    const qvtest::Proxy& proxy;
    std::string credentials;
  } cases[] = {{refusing, ""}, {refusing, "pu:pp@"}, {challenging, "pu:pp@"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.credentials + (&c.proxy == &challenging ? " asked for Digest" : ""));
    auto o = qvtest::RunProgram(
        kFetch, {"https://site.test/page"},
        {"HTTPS_PROXY=http://" + c.credentials + "127.0.0.1:" + std::to_string(c.proxy.port()), "https_proxy",
         "NO_PROXY", "no_proxy", "REQUEST_METHOD"},
        std::chrono::seconds(5));
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Get https://site.test/page: 407 Proxy Authentication Required\n");
  }
  EXPECT_EQ(Schemes(challenging.Requests(), 0), "Basic");
}

}  // namespace

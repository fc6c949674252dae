// GetPage against our scripted origin on 127.0.0.1, in this process.
#include "pager/get_page.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "pager/answer/gzip.h"
#include "pager/get_page_fixture.h"
#include "pager/shared_client.h"
#include "pager/test_servers.h"

namespace qv::pager {
namespace {

using qvtest::Redirect;
using qvtest::Reply;

TEST_F(GetPageTest, BodiesComeBackWhateverTheStatus) {
  std::string zipped_text = Sample(50000, 1);
  std::string damaged = Gzip(Sample(5000, 2));
  for (size_t i = 12; i < 40; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  auto damaged_error = GunzipAll(damaged);
  ASSERT_FALSE(damaged_error.ok());
  std::string truncated = Gzip("a gzip stream cut before its end");
  truncated.resize(truncated.size() - 6);

  Reply gzip_by_server = Body(200, zipped_text);
  gzip_by_server.gzip = true;
  Reply close_delimited = Body(200, "until the connection closes");
  close_delimited.unframed = true;
  Reply short_body = Body(200, "only ten b");
  short_body.length = 100;
  short_body.cut = 10;
  Reply short_zipped = Body(200, Gzip(Sample(4000, 3)), {{"Content-Encoding", "gzip"}});
  short_zipped.length = static_cast<long>(short_zipped.body.size());
  short_zipped.cut = static_cast<long>(short_zipped.body.size() / 2);

  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"ok", Body(200, "hello"), "hello"},
      {"not found", Body(404, "<html><body>no such page</body></html>"), "<html><body>no such page</body></html>"},
      {"server error", Body(500, "broken"), "broken"},
      {"empty", Body(200, ""), ""},
      {"body to the connection's end", close_delimited, "until the connection closes"},
      {"bytes unchanged", Body(200, std::string("a\r\nb\0c\xff", 8)), std::string("a\r\nb\0c\xff", 8)},
      {"gzip", gzip_by_server, zipped_text},
      {"deflate passes through", Body(200, "not really deflated", {{"Content-Encoding", "deflate"}}),
       "not really deflated"},
      {"only exactly gzip is decoded", Body(200, "raw", {{"Content-Encoding", "GZIP"}}), "raw"},
      {"gzip and more passes through", Body(200, "raw", {{"Content-Encoding", "gzip, identity"}}), "raw"},
      {"empty gzip body", Body(200, "", {{"Content-Encoding", "gzip"}}), ""},
      {"damaged gzip", Body(200, damaged, {{"Content-Encoding", "gzip"}}), "error: " + damaged_error.error().message},
      {"gzip stream ends early", Body(200, truncated, {{"Content-Encoding", "gzip"}}), "error: unexpected EOF"},
      {"short body", short_body, "error: unexpected EOF"},
      {"short gzip body", short_zipped, "error: unexpected EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/page", c.reply}});
    EXPECT_EQ(Fetch(Url("/page")), c.want);
  }
}

TEST_F(GetPageTest, RedirectsAreFollowedAsTheRulesSay) {
  auto chain = [](int n, const std::string& final_path) {
    std::vector<std::pair<std::string, Reply>> routes;
    for (int i = 1; i <= n; ++i) {
      routes.push_back({"/r" + std::to_string(i), Redirect(302, i == n ? final_path : "/r" + std::to_string(i + 1))});
    }
    routes.push_back({final_path, Body(200, "end of chain")});
    return routes;
  };
  Reply no_location = Body(302, "lost");
  Reply temporary_without_location = Body(307, "a 307 of its own");
  Reply cut_redirect = Redirect(302, "/landing");
  cut_redirect.length = 1000;
  cut_redirect.cut = 3;

  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> routes;
    std::string start;
    std::string want;
    size_t requests;
  } cases[] = {
      {"nine redirects are followed", chain(9, "/final"), "/r1", "end of chain", 10},
      {"the tenth fails with its location", chain(10, "/final"), "/r1", "error: Get /final: stopped after 10 redirects",
       10},
      {"301", {{"/a", Redirect(301, "/landing")}, {"/landing", Body(200, "landed")}}, "/a", "landed", 2},
      {"303", {{"/a", Redirect(303, "/landing")}, {"/landing", Body(200, "landed")}}, "/a", "landed", 2},
      {"307 with location", {{"/a", Redirect(307, "/landing")}, {"/landing", Body(200, "landed")}}, "/a", "landed", 2},
      {"308 with location", {{"/a", Redirect(308, "/landing")}, {"/landing", Body(200, "landed")}}, "/a", "landed", 2},
      {"307 without location is the answer", {{"/a", temporary_without_location}}, "/a", "a 307 of its own", 1},
      {"302 without location", {{"/a", no_location}}, "/a",
       "error: Get " + Url("/a") + ": 302 response missing Location header", 1},
      {"relative location", {{"/dir/a", Redirect(302, "../other/b?x=1")}, {"/other/b", Body(200, "resolved")}},
       "/dir/a", "resolved", 2},
      {"absolute location", {{"/a", Redirect(302, Url("/landing"))}, {"/landing", Body(200, "landed")}}, "/a",
       "landed", 2},
      {"unparsable location", {{"/a", Redirect(302, "http://x/%zz")}}, "/a",
       "error: Get " + Url("/a") +
           ": failed to parse Location header \"http://x/%zz\": parse http://x/%zz: invalid URL escape \"%zz\"",
       1},
      {"location with another scheme", {{"/a", Redirect(302, "ftp://files.example/x")}}, "/a",
       "error: Get ftp://files.example/x: unsupported protocol scheme \"ftp\"", 1},
      {"redirect whose body breaks off", {{"/a", cut_redirect}, {"/landing", Body(200, "landed")}}, "/a", "landed",
       2},
      {"status 300 is an answer", {{"/a", Redirect(300, "/landing")}}, "/a", "moved", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->ForgetRequests();
    origin_->Serve(c.routes);
    EXPECT_EQ(Fetch(Url(c.start)), c.want);
    EXPECT_EQ(origin_->Requests().size(), c.requests);
  }
}

TEST_F(GetPageTest, AddressFailuresNameTheAddressWithoutItsPassword) {
  std::string closed = std::to_string(qvtest::FreePort());
  struct Case {
    std::string url;
    std::string want;
  } cases[] = {
      {"/relative/page", "Get /relative/page: unsupported protocol scheme \"\""},
      {"//host.example/page", "Get //host.example/page: unsupported protocol scheme \"\""},
      {"", "Get : unsupported protocol scheme \"\""},
      {"mailto:someone@example.com", "Get mailto:someone@example.com: unsupported protocol scheme \"mailto\""},
      {"http://host.example/%zz", "parse http://host.example/%zz: invalid URL escape \"%zz\""},
      {"http://127.0.0.1:99x/", "parse http://127.0.0.1:99x/: invalid port \":99x\" after host"},
      {"http:///page", "Get http:///page: http: no Host in request URL"},
      {"http://127.0.0.1:" + closed + "/",
       "Get http://127.0.0.1:" + closed + "/: dial tcp 127.0.0.1:" + closed + ": connect: connection refused"},
      {"http://user:secret@127.0.0.1:" + closed + "/",
       "Get http://user@127.0.0.1:" + closed + "/: dial tcp 127.0.0.1:" + closed + ": connect: connection refused"},
      {"http://nosuch.invalid/page", "Get http://nosuch.invalid/page: dial tcp: lookup nosuch.invalid: no such host"},
      {"https://127.0.0.1:" + Port() + "/page",
       "Get https://127.0.0.1:" + Port() + "/page: http: server gave HTTP response to HTTPS client"},
  };
  origin_->Serve({{"/page", Body(200, "plain")}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    ScopedClient scope;
    auto page = FetchNow(scope.client(), c.url);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().message, c.want);
  }
  ScopedClient scope;
  auto with_password = FetchNow(scope.client(), "http://user:secret@host.example/%zz");
  ASSERT_FALSE(with_password.ok());
  EXPECT_EQ(with_password.error().message.find("secret"), std::string::npos) << with_password.error().message;
}

TEST_F(GetPageTest, RequestCarriesOnlyItsHeadersInOrder) {
  origin_->Serve({{"/start", Redirect(302, "/next")}, {"/next", Body(200, "done")}});
  std::string host = "127.0.0.1:" + Port();
  // A blank in the query goes out as %20; the fragment is never sent, nor is the
  // user part or the fragment in Referer (RFC 9110, section 10.1.3).
  ASSERT_EQ(Fetch("http://user:pw@" + host + "/start?q=1&r=%41 b#part"), "done");
  auto requests = origin_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0],
            "GET /start?q=1&r=%41%20b HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "User-Agent: Quorvane/1.1\r\n"
            "Authorization: Basic dXNlcjpwdw==\r\n"
            "Accept-Encoding: gzip\r\n"
            "\r\n");
  EXPECT_EQ(requests[1],
            "GET /next HTTP/1.1\r\n"
            "Host: " + host + "\r\n"
            "User-Agent: Quorvane/1.1\r\n"
            "Authorization: Basic dXNlcjpwdw==\r\n"
            "Referer: http://" + host + "/start?q=1&r=%41%20b\r\n"
            "Accept-Encoding: gzip\r\n"
            "\r\n");

  // An address without user part or path: no Authorization, and "/" as the target.
  origin_->ForgetRequests();
  origin_->Serve({{"/", Body(200, "root")}});
  ASSERT_EQ(Fetch("http://" + host), "root");
  requests = origin_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET / HTTP/1.1\r\nHost: " + host +
                             "\r\nUser-Agent: Quorvane/1.1\r\nAccept-Encoding: gzip\r\n\r\n");
}

// Credentials from an address's user part are for its own origin: a redirect to
// another host, or to another port of the same one, must not carry them there (RFC
// 9110, sections 11.6.2 and 15.4).
TEST_F(GetPageTest, RedirectToAnotherOriginDropsTheAuthorization) {
  qvtest::Origin other;
  other.Serve({{"/landing", Body(200, "landed")}});
  const std::string host = "127.0.0.1:" + Port();
  const std::string other_port = std::to_string(other.port());
  struct Case {
    const char* label;
    std::string other_host;  // the redirect's host and port
  } cases[] = {
      {"another host name", "localhost:" + other_port},
      {"the same host on another port", "127.0.0.1:" + other_port},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    origin_->ForgetRequests();
    other.ForgetRequests();
    origin_->Serve({{"/start", Redirect(302, "http://" + c.other_host + "/landing")}});
    ASSERT_EQ(Fetch("http://user:pw@" + host + "/start"), "landed");
    auto first = origin_->Requests();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("\r\nAuthorization: Basic dXNlcjpwdw==\r\n"), std::string::npos) << first[0];
    auto second = other.Requests();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0],
              "GET /landing HTTP/1.1\r\n"
              "Host: " + c.other_host + "\r\n"
              "User-Agent: Quorvane/1.1\r\n"
              "Referer: http://" + host + "/start\r\n"
              "Accept-Encoding: gzip\r\n"
              "\r\n");
  }
}

// A thread reuses one curl handle for its requests: whatever an earlier request set,
// failed or left half read must not reach the next one.
TEST_F(GetPageTest, OneThreadsRequestsCarryNothingOverFromTheLastOne) {
  Reply cut = Body(200, "only ten b");
  cut.length = 100;
  cut.cut = 10;
  origin_->Serve({{"/page", Body(200, "page")}, {"/start", Redirect(302, "/page")}, {"/short", cut}});
  std::string host = "127.0.0.1:" + Port();
  const std::string plain = "GET /page HTTP/1.1\r\nHost: " + host +
                            "\r\nUser-Agent: Quorvane/1.1\r\nAccept-Encoding: gzip\r\n\r\n";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // TLS options and a handshake that fails; a redirect with credentials and a
    // Referer; a body cut short.
    EXPECT_EQ(Fetch("https://" + host + "/page"),
              "error: Get https://" + host + "/page: http: server gave HTTP response to HTTPS client");
    EXPECT_EQ(Fetch("http://user:pw@" + host + "/start"), "page");
    EXPECT_EQ(Fetch("http://" + host + "/short"), "error: unexpected EOF");
    origin_->ForgetRequests();
    ASSERT_EQ(Fetch("http://" + host + "/page"), "page");
    auto requests = origin_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], plain);
  }
}

TEST_F(GetPageTest, QueryBytesThatCannotStandInARequestLineGoOutEscaped) {
  origin_->Serve({{"/q", Body(200, "answered")}});
  struct Case {
    std::string query;   // as the link holds it
    std::string target;  // as the server sees it
  } cases[] = {
      {"from=front page", "/q?from=front%20page"},
      {"a=\"x\"&b=<y>&c={|}^`\\", "/q?a=%22x%22&b=%3Cy%3E&c=%7B%7C%7D%5E%60%5C"},
      {"t=caf\xc3\xa9", "/q?t=caf%C3%A9"},
      // Escapes, delimiters and sub-delimiters stand as written.
      {"a=%41%zz&b=[1]:@/?!$'()*+,;=~", "/q?a=%41%zz&b=[1]:@/?!$'()*+,;=~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    origin_->ForgetRequests();
    EXPECT_EQ(Fetch(Url("/q?" + c.query)), "answered");
    auto requests = origin_->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + c.target + " HTTP/1.1");
  }
}

TEST_F(GetPageTest, HeadersPastTheClientsFixedLimitsNameTheLimit) {
  Reply long_line = Body(200, "never read", {{"X-Long", std::string(150 * 1000, 'a')}});
  Reply big_block = Body(200, "never read");
  for (int i = 0; i < 8; ++i) big_block.headers.push_back({"X-Part-" + std::to_string(i), std::string(50000, 'b')});
  Reply just_below = Body(200, "read", {{"X-Long", std::string(100 * 1000, 'c')}});
  origin_->Serve({{"/line", long_line}, {"/block", big_block}, {"/below", just_below}});
  EXPECT_EQ(Fetch(Url("/line")),
            "error: Get " + Url("/line") + ": response header line over the client's limit of 102400 bytes");
  EXPECT_EQ(Fetch(Url("/block")),
            "error: Get " + Url("/block") + ": response headers over the client's limit of 307200 bytes");
  EXPECT_EQ(Fetch(Url("/below")), "read");
}

// A body announced past the client's limit fails as its headers end, with no byte of
// it read; one announced at the limit is read (and here cut short by the server).
TEST_F(GetPageTest, BodyAnnouncedPastTheClientsLimitFailsAtOnce) {
  Reply over = Body(200, "short");
  over.length = (64L << 20) + 1;
  over.cut = 5;
  Reply at = Body(200, "short");
  at.length = 64L << 20;
  at.cut = 5;
  origin_->Serve({{"/over", over}, {"/at", at}});
  EXPECT_EQ(Fetch(Url("/over")), "error: response body over the client's limit of 67108864 bytes");
  EXPECT_EQ(Fetch(Url("/at")), "error: unexpected EOF");
}

TEST_F(GetPageTest, SilentServerFailsAfterTheStallLimit) {
  {
    // The total limit ends a silent fetch should the stall limit ever fail to.
    ScopedStallLimit limit(std::chrono::seconds(1), std::chrono::seconds(30));
    // Neither ever sends what the client waits for.
    Reply silent_headers = Body(200, "never sent");
    silent_headers.silent = true;
    Reply silent_body = Body(200, "never sent");
    silent_body.silent_body = true;
    origin_->Serve({{"/headers", silent_headers}, {"/body", silent_body}});
    EXPECT_EQ(Fetch(Url("/headers")),
              "error: Get " + Url("/headers") + ": timeout awaiting response headers: no byte received for 1 seconds");
    EXPECT_EQ(Fetch(Url("/body")), "error: timeout reading body: no byte received for 1 seconds");
  }
}

TEST_F(GetPageTest, SilentTlsServerFailsTheHandshakeAtItsLimit) {
  ClientLimits limits;
  limits.tls_handshake = std::chrono::seconds(1);
  ScopedClient client(limits);
  // The kernel completes the TCP connection; nobody ever answers the TLS hello.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 16), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::string url = "https://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  EXPECT_EQ(Fetch(url), "error: Get " + url + ": TLS handshake timeout");
  close(listener);
}

}  // namespace
}  // namespace qv::pager

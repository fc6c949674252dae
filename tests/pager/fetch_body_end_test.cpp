// A body is the page only when it ended cleanly: over TLS, one that runs to the
// connection's end needs the peer's close_notify; over HTTP/2, END_STREAM. Run through tools/fetch in child
// processes because the trusted roots are read once per process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pager/test_servers.h"
#include "pager/tls_peer.h"
#include "support/process.h"

namespace {

class FetchBodyEndTest : public qvtest::TlsPeerTest {
 protected:
  // Certificate 1, which names 127.0.0.1.
  static std::string Cert(const char* ext) { return (certs_->path() / ("server1." + std::string(ext))).string(); }
};

// What tls_peer.py sends on /closed and /cut, with no length.
std::string UnframedBody() {
  std::string body;
  for (int i = 0; i < 100; ++i) body += "<p>line " + std::to_string(i) + " of a body without a length</p>\n";
  return body;
}

// RFC 9112, section 9.8: a body that ends with the connection is complete only when
// a close_notify alert came first.
TEST_F(FetchBodyEndTest, TlsBodyToTheConnectionsEndNeedsCloseNotify) {
  qvtest::TlsPeer peer(certs_->path(), 1);
  struct Case {
    const char* path;
    int status;
    std::string out, err;
  } cases[] = {
      {"/closed", 0, UnframedBody(), ""},
      {"/cut", 1, "", "unexpected EOF\n"},
      {"/framed", 0, "hello", ""},  // a Content-Length, on a connection that stays
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto o = Fetch({peer.Url("127.0.0.1") + (c.path + 1)});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(o.out == c.out) << o.out.size() << " bytes";
    EXPECT_EQ(o.err, c.err);
  }
  // The record is each connection's own: a clean end on another connection at the
  // same time changes nothing.
  auto o = Fetch({peer.Url("127.0.0.1") + "closed", peer.Url("127.0.0.1") + "cut", peer.Url("127.0.0.1") + "framed"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "unexpected EOF\n");
  o = Fetch({peer.Url("127.0.0.1") + "closed", peer.Url("127.0.0.1") + "framed"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out == UnframedBody() + "hello");
}

// RFC 9113, section 8.1: a response is complete only with END_STREAM, not with a
// RST_STREAM(NO_ERROR) after part of its body, which libcurl 7.88 takes for the end.
// Without a content-length nothing else tells the cut body from the page.
TEST_F(FetchBodyEndTest, Http2StreamResetInPlaceOfItsEndIsACut) {
  qvtest::Origin site;
  std::string body;
  for (int i = 0; body.size() < 4000; ++i) body += "<li>entry " + std::to_string(i) + " of a stream cut short</li>\n";
  qvtest::Reply reply;
  reply.body = body;
  reply.unframed = true;  // h2_origin.py reads the site's answer to its close
  site.Serve({{"/page", reply}});
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string out, err;
  } cases[] = {
      {{}, 0, body, ""},
      {{"--reset-mid-body"}, 1, "", "unexpected EOF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.empty() ? "END_STREAM" : c.flags[0]);
    std::vector<std::string> argv = {qvtest::Python(), "-B", qvtest::ServersDir() + "/h2_origin.py", "0", Cert("crt"),
                                     Cert("key"), std::to_string(site.port())};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    qvtest::Child h2(argv, true);
    const std::string page = "https://127.0.0.1:" + std::to_string(h2.port()) + "/page";
    auto o = Fetch({page});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(o.out == c.out) << o.out.size() << " of " << c.out.size() << " bytes";
    EXPECT_EQ(o.err, c.err);
    // Streams of one connection each keep their own end.
    o = Fetch({page, page, page});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.err, c.err);
  }
}

}  // namespace

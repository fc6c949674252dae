// Whole runs against HTTP/2 origins that make the tool open more than one connection
// to them: lighttpd, which allows 8 streams a connection, and our h2 origin, which
// ends its connections after a few requests or refuses streams; directly and through
// CONNECT tunnels of tinyproxy, plain and behind TLS with a CA of its own.
#include "interop/h2_servers.h"
#include "interop/interop.h"

namespace {

using namespace qvtest;

class H2Interop : public ServersTest {
 protected:
  H2Interop() : ServersTest({kTinyproxy, kLighttpd, kStunnel, kUnshare, "/usr/bin/setpriv"}) {}
};

const std::string kTunnelBase = "https://site.test:" + std::to_string(kTlsPort);
const std::string kLocalBase = "https://localhost:" + std::to_string(kTlsPort);

TEST_F(H2Interop, TinyproxyTunnelsARunToAnOriginOfEightStreams) {
  SampleSite site(ManyPosts(kTunnelBase, 250, 25));
  Lighttpd lighttpd(kTlsPort, site.port());
  Tinyproxy proxy;
  Outcome o = RunWith(kTunnelTool, "250", {"HTTPS_PROXY=" + proxy.Address(), "SSL_CERT_FILE=" + lighttpd.CaFile()});
  ExpectComplete(o, kTunnelBase, "site.test", 250);
  // 500 and more requests at 8 a connection: many tunnels were needed.
  EXPECT_GT(proxy.Tunnels("site.test:" + std::to_string(kTlsPort)), 1u);
}

// The proxy's CA is known only from SSL_CERT_FILE or SSL_CERT_DIR, as the origin's is.
TEST_F(H2Interop, AnHttpsProxyIsVerifiedAgainstTheRootsOfTheEnvironment) {
  SampleSite site(ManyPosts(kTunnelBase, 250, 25));
  Lighttpd lighttpd(kTlsPort, site.port());
  Tinyproxy plain;
  Stunnel proxy(plain.port());
  TempDir bundle;
  const std::string both = (bundle.path() / "roots.pem").string();
  WriteFile(both, ReadFile(lighttpd.CaFile()) + ReadFile(proxy.CaFile()));
  {
    SCOPED_TRACE("both roots in SSL_CERT_FILE");
    Outcome o = RunWith(kTunnelTool, "250", {"HTTPS_PROXY=" + proxy.Address(), "SSL_CERT_FILE=" + both});
    ExpectComplete(o, kTunnelBase, "site.test", 250);
  }
  {
    SCOPED_TRACE("the proxy's root in SSL_CERT_DIR");
    Outcome o = RunWith(kTunnelTool, "250", {"HTTPS_PROXY=" + proxy.Address(), "SSL_CERT_FILE=" + lighttpd.CaFile(),
                                             "SSL_CERT_DIR=" + proxy.CaDir()});
    ExpectComplete(o, kTunnelBase, "site.test", 250);
  }
  {
    SCOPED_TRACE("the proxy's root unknown");
    Outcome o = RunWith(kTunnelTool, "3", {"HTTPS_PROXY=" + proxy.Address(), "SSL_CERT_FILE=" + lighttpd.CaFile()});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    std::vector<std::string> m = LogMessages(o.err);
    ASSERT_EQ(m.size(), 2u) << o.err;
    EXPECT_EQ(m[1].rfind("Get " + kTunnelBase + ": tls: failed to verify certificate: ", 0), 0u) << m[1];
  }
}

// Servers end connections gracefully after some requests (GOAWAY naming the last
// stream processed), allow a number of streams at once, or refuse streams: the
// requests they did not process are sent again and every run completes.
struct EarlyEnd {
  const char* name;
  std::vector<std::string> options;
};

const EarlyEnd kEarlyEnds[] = {
    {"GOAWAY after 37 requests", {"--goaway-after", "37"}},
    {"100 streams at once", {"--max-streams", "100"}},
    {"10 streams, every 7th refused", {"--max-streams", "10", "--refuse-every", "7"}},
};

TEST_F(H2Interop, RunsCompleteAgainstOriginsThatEndConnectionsEarly) {
  for (const EarlyEnd& e : kEarlyEnds) {
    SCOPED_TRACE(e.name);
    {
      SCOPED_TRACE("direct");
      SampleSite site(ManyPosts(kLocalBase, 512, 32));
      H2Origin origin(kTlsPort, site.port(), e.options);
      Outcome o = RunWith(kLocalTool, "512", {"SSL_CERT_FILE=" + origin.CaFile()});
      ExpectComplete(o, kLocalBase, "localhost", 512);
    }
    {
      SCOPED_TRACE("through tinyproxy");
      SampleSite site(ManyPosts(kTunnelBase, 512, 32));
      H2Origin origin(kTlsPort, site.port(), e.options);
      Tinyproxy proxy;
      Outcome o = RunWith(kTunnelTool, "512", {"HTTPS_PROXY=" + proxy.Address(), "SSL_CERT_FILE=" + origin.CaFile()});
      ExpectComplete(o, kTunnelBase, "site.test", 512);
    }
  }
}

// Post pages larger than a transfer's receive buffer, many streams at once: libcurl
// may end a transfer once its Content-Length has come, before it reads the frame that
// carries END_STREAM. Such a body is whole, not cut.
TEST_F(H2Interop, PostsLargerThanAReceiveBufferComplete) {
  std::vector<std::string> options = ManyPosts(kLocalBase, 256, 32);
  options.insert(options.end(), {"--post-padding", "60000"});
  SampleSite site(options);
  H2Origin origin(kTlsPort, site.port(), {});
  Outcome o = RunWith(kLocalTool, "256", {"SSL_CERT_FILE=" + origin.CaFile()});
  ExpectComplete(o, kLocalBase, "localhost", 256);
}

// By hand (--gtest_also_run_disabled_tests): 2,000 posts over HTTP/2 from Apache
// httpd with its shipped HTTP/2 and keep-alive settings.
TEST_F(Interop, DISABLED_ApacheAtItsShippedDefaultsServesARunOf2000Posts) {
  SampleSite site(ManyPosts(kLocalBase, 2000, 40));
  Apache apache(kTlsPort, site.port(), "h2 http/1.1");
  Outcome o = RunWith(kLocalTool, "2000", {"SSL_CERT_FILE=" + apache.CaFile()});
  ExpectComplete(o, kLocalBase, "localhost", 2000);
}

}  // namespace

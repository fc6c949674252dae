// The tool through squid as its proxy: plain requests in absolute form for the
// site's http pages, and CONNECT tunnels for an https origin, with and without the
// proxy's credentials, Basic or Digest.
#include "interop/interop.h"

namespace {

using namespace qvtest;

const std::string kUser = "reader";
const std::string kPassword = "open-sesame";

// A complete run of 24 posts of the plain site, with no byte of the password in
// its log.
void ExpectCompleteRun(const Outcome& o) {
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[1], "Found  24  items");
  EXPECT_EQ(m.back(), "END");
  EXPECT_EQ(o.err.find(kPassword), std::string::npos);
  CheckGallery(o.out, kSiteHost, "timestream.example", 24);
}

// The origin behind the tunnels saw every request of the run, over HTTP/2.
void ExpectServedOverHttp2(const Apache& apache) {
  std::vector<std::string> served = apache.AccessLog(50);
  EXPECT_EQ(served.size(), 50u);
  for (const auto& s : served) EXPECT_EQ(s.rfind("HTTP/2.0 GET /", 0), 0u) << s;
}

TEST_F(Interop, SquidCarriesTheHttpPagesOfARunWithProxyCredentials) {
  SampleSite site(SiteOptions(""));
  Squid squid(site.port(), kUser, kPassword);
  Outcome o = RunWith(kTool, kPosts, {"HTTP_PROXY=" + squid.Address(kUser + ":" + kPassword)});
  ASSERT_NO_FATAL_FAILURE(ExpectCompleteRun(o));

  // Every request the site answered came through squid, as that user: the front
  // page, listing page 1, 24 posts and 24 embed pages.
  std::vector<SiteRequest> reqs = site.Requests();
  EXPECT_EQ(reqs.size(), 50u);
  std::vector<std::string> expected;
  for (const auto& r : reqs) expected.push_back("GET " + kSiteHost + r.target + " 200 " + kUser + " TCP_MISS");
  EXPECT_EQ(AsSet(squid.AccessLog(expected.size())), AsSet(expected));
}

TEST_F(Interop, SquidTunnelsAnHttpsRunWithProxyCredentials) {
  const std::string base = "https://site.test:" + std::to_string(kTlsPort);
  SampleSite site(SiteOptions(base));
  Apache apache(kTlsPort, site.port(), "h2 http/1.1");
  Squid squid(site.port(), kUser, kPassword);
  Outcome o = RunWith(kTunnelTool, kPosts, {"HTTPS_PROXY=" + squid.Address(kUser + ":" + kPassword),
                                            "SSL_CERT_FILE=" + apache.CaFile()});
  ASSERT_EQ(o.status, 0) << o.err;
  CheckGallery(o.out, base, "site.test", 24);

  // squid saw only tunnels to the origin, each opened with the user's credentials;
  // the origin saw every request, over HTTP/2 inside them.
  std::vector<std::string> tunnels = squid.AccessLog(1);
  ASSERT_FALSE(tunnels.empty());
  for (const auto& t : tunnels)
    EXPECT_EQ(t, "CONNECT site.test:" + std::to_string(kTlsPort) + " 200 " + kUser + " TCP_TUNNEL");
  ExpectServedOverHttp2(apache);
}

TEST_F(Interop, SquidRefusingTheTunnelEndsTheRunWithItsStatus) {
  const std::string authority = "site.test:" + std::to_string(kTlsPort);
  SampleSite site(SiteOptions(""));
  Squid squid(site.port(), kUser, kPassword);
  for (const std::string& credentials : {kUser + ":wrong", std::string()}) {
    SCOPED_TRACE("credentials: " + credentials);
    Outcome o = RunWith(kTunnelTool, kPosts, {"HTTPS_PROXY=" + squid.Address(credentials)});
    EXPECT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    std::vector<std::string> m = LogMessages(o.err);
    ASSERT_EQ(m.size(), 2u) << o.err;
    EXPECT_EQ(m[0], "START Quorvane version:1.0");
    EXPECT_EQ(m[1], "Get https://" + authority + ": 407 Proxy Authentication Required");
  }
  std::vector<std::string> refused = squid.AccessLog(2);
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& r : refused) EXPECT_EQ(r.rfind("CONNECT " + authority + " 407 ", 0), 0u) << r;
  EXPECT_TRUE(site.Requests().empty());
}

// squid asking for Digest alone: every request goes with Basic first, which squid
// refuses with 407, and then once more with Digest, which it takes.
class SquidDigest : public ServersTest {
 protected:
  SquidDigest() : ServersTest({kSquid, kDigestAuth, kApache, "/usr/bin/setpriv"}) {}
};

TEST_F(SquidDigest, CarriesTheHttpPagesOfARun) {
  SampleSite site(SiteOptions(""));
  Squid squid(site.port(), kUser, kPassword, true);
  Outcome o = RunWith(kTool, kPosts, {"HTTP_PROXY=" + squid.Address(kUser + ":" + kPassword)});
  ASSERT_NO_FATAL_FAILURE(ExpectCompleteRun(o));

  // Each of the 50 requests was refused once, without a user, and then carried as
  // that user.
  std::vector<SiteRequest> reqs = site.Requests();
  EXPECT_EQ(reqs.size(), 50u);
  std::vector<std::string> expected;
  for (const auto& r : reqs) {
    expected.push_back("GET " + kSiteHost + r.target + " 407 - TCP_DENIED");
    expected.push_back("GET " + kSiteHost + r.target + " 200 " + kUser + " TCP_MISS");
  }
  EXPECT_EQ(AsSet(squid.AccessLog(expected.size())), AsSet(expected));
}

TEST_F(SquidDigest, TunnelsAnHttpsRun) {
  const std::string base = "https://site.test:" + std::to_string(kTlsPort);
  SampleSite site(SiteOptions(base));
  Apache apache(kTlsPort, site.port(), "h2 http/1.1");
  Squid squid(site.port(), kUser, kPassword, true);
  Outcome o = RunWith(kTunnelTool, kPosts, {"HTTPS_PROXY=" + squid.Address(kUser + ":" + kPassword),
                                            "SSL_CERT_FILE=" + apache.CaFile()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err.find(kPassword), std::string::npos);
  CheckGallery(o.out, base, "site.test", 24);

  // Each tunnel was refused once and then opened as that user; the origin saw every
  // request, over HTTP/2 inside them.
  // A refusal is logged when it is sent, a tunnel when it closes, after the run.
  const std::string connect = "CONNECT site.test:" + std::to_string(kTlsPort);
  size_t refusals = 0;
  for (const auto& t : squid.AccessLog(1)) refusals += t == connect + " 407 - TCP_DENIED";
  std::vector<std::string> tunnels = squid.AccessLog(2 * refusals);
  size_t refused = 0, opened = 0;
  for (const auto& t : tunnels) {
    if (t == connect + " 407 - TCP_DENIED") ++refused;
    else if (t == connect + " 200 " + kUser + " TCP_TUNNEL") ++opened;
    else ADD_FAILURE() << t;
  }
  EXPECT_GE(opened, 1u);
  EXPECT_EQ(refused, opened);
  ExpectServedOverHttp2(apache);
}

// Wrong Digest credentials: Basic, then Digest once, then the tunnel's refusal ends
// the run, and no byte of the password shows.
TEST_F(SquidDigest, RefusingTheTunnelEndsTheRunWithItsStatus) {
  const std::string authority = "site.test:" + std::to_string(kTlsPort);
  SampleSite site(SiteOptions(""));
  Squid squid(site.port(), kUser, kPassword, true);
  Outcome o = RunWith(kTunnelTool, kPosts, {"HTTPS_PROXY=" + squid.Address(kUser + ":wr0ng-Pw")});
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_EQ(m.size(), 2u) << o.err;
  EXPECT_EQ(m[1], "Get https://" + authority + ": 407 Proxy Authentication Required");
  EXPECT_EQ(o.err.find("wr0ng"), std::string::npos);
  std::vector<std::string> refused = squid.AccessLog(2);
  // The Basic try names no user to squid; the Digest one names the user it failed.
  EXPECT_EQ(refused, (std::vector<std::string>{"CONNECT " + authority + " 407 - TCP_DENIED",
                                               "CONNECT " + authority + " 407 " + kUser + " TCP_DENIED"}));
  EXPECT_TRUE(site.Requests().empty());
}

}  // namespace

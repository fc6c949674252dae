// The tool through squid as its proxy: plain requests in absolute form for the
// site's http pages, and CONNECT tunnels for an https origin, with and without the
// proxy's credentials.
#include "interop/interop.h"

namespace {

using namespace qvtest;

const std::string kUser = "reader";
const std::string kPassword = "open-sesame";

TEST_F(Interop, SquidCarriesTheHttpPagesOfARunWithProxyCredentials) {
  SampleSite site(SiteOptions(""));
  Squid squid(site.port(), kUser, kPassword);
  Outcome o = RunWith(kTool, kPosts, {"HTTP_PROXY=" + squid.Address(kUser + ":" + kPassword)});
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[1], "Found  24  items");
  EXPECT_EQ(m.back(), "END");
  CheckGallery(o.out, kSiteHost, "timestream.example", 24);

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
  std::vector<std::string> served = apache.AccessLog(50);
  EXPECT_EQ(served.size(), 50u);
  for (const auto& s : served) EXPECT_EQ(s.rfind("HTTP/2.0 GET /", 0), 0u) << s;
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

}  // namespace

// The tool against Apache httpd over TLS: HTTP/2 with gzip and a redirect gives the
// same gallery as HTTP/1.1 from the same server.
#include "interop/interop.h"

namespace {

using namespace qvtest;

TEST_F(Interop, ApacheOverHttp2GivesTheGalleryOfHttp11) {
  const std::string base = "https://localhost:" + std::to_string(kTlsPort);
  // The first post's link is /old/video/1, which the server redirects to /video/1.
  std::string front = "old/video/1";
  for (int i = 2; i <= 12; ++i) front += ",video/" + std::to_string(i);
  std::map<std::string, std::string> galleries;
  for (const auto& [protocols, seen] : {std::pair<std::string, std::string>{"h2 http/1.1", "HTTP/2.0"},
                                        {"http/1.1", "HTTP/1.1"}}) {
    SCOPED_TRACE(seen);
    SampleSite site(SiteOptions(base, front));
    Apache apache(kTlsPort, site.port(), protocols);
    Outcome o = RunWith(kLocalTool, kPosts, {"SSL_CERT_FILE=" + apache.CaFile()});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> links = CheckGallery(o.out, base, "localhost", 24);
    EXPECT_EQ(std::count(links.begin(), links.end(), base + "/old/video/1"), 1);
    galleries[seen] = o.out;

    // Front page, listing page 1, the redirect, 24 posts and 24 embed pages, each
    // in the protocol asked for and gzip-encoded; the redirected request names the
    // address that was moved.
    std::vector<std::string> expected = {seen + " GET /old/video/1 301 - -",
                                         seen + " GET /video/1 200 gzip " + base + "/old/video/1"};
    for (const auto& r : site.Requests()) {
      if (r.target != "/video/1") expected.push_back(seen + " GET " + r.target + " 200 gzip -");
    }
    EXPECT_EQ(expected.size(), 51u);
    EXPECT_EQ(AsSet(apache.AccessLog(expected.size())), AsSet(expected));
  }
  EXPECT_EQ(InAnyOrder(galleries["HTTP/2.0"]), InAnyOrder(galleries["HTTP/1.1"]));
}

}  // namespace

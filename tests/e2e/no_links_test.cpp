// A run whose front page and listing pages yield no post link at all fails, naming
// what the front page answered; an empty gallery is never what was asked for.
#include <gtest/gtest.h>

#include "e2e/sample_site.h"
#include "pager/test_servers.h"

namespace {

using namespace qvtest;

TEST(NoLinks, RunThatFindsNoPostLinkFailsNamingTheFrontPagesAnswer) {
  Reply proxyAuth;
  proxyAuth.status = 407;
  proxyAuth.headers = {{"Proxy-Authenticate", "Basic realm=\"office\""}, {"Content-Type", "text/html"}};
  proxyAuth.body = "<html><body><h1>Proxy Authentication Required</h1></body></html>";
  Reply brotli;  // a coding that was not asked for, passed on undecoded
  brotli.headers = {{"Content-Encoding", "br"}, {"Content-Type", "text/html"}};
  brotli.body = std::string("\x1b\x2f\x01\x00\x24\x00\xa2\x02\xc9\x8c\x17\x90\x8d\x7d\x5b\x6a", 16);
  Reply restyled;  // the site renamed the class its listing entries carry
  restyled.body = "<!doctype html><body><div class=\"timestream-entry\"><a href=\"/video/1\">1</a></div>"
                  "<div class=\"Timestream-card\"><a href=\"/video/2\">2</a></div></body>";
  struct Case {
    const char* label;
    Reply front;
    std::string answered;
  } cases[] = {
      {"a proxy's 407 page", proxyAuth, "HTTP/1.1 407 Proxy Authentication Required"},
      {"a body in a coding not asked for", brotli, "HTTP/1.1 200 OK"},
      {"markup the selectors no longer match", restyled, "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Origin origin;  // listing pages are not in its routes: each is a 404 without links
    origin.Serve({{"/", c.front}});
    Outcome o = RunProgram(kTool, {"3"},
                           {"HTTP_PROXY=http://127.0.0.1:" + std::to_string(origin.port()), "http_proxy",
                            "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"},
                           std::chrono::seconds(60));
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    std::vector<std::string> m = LogMessages(o.err);
    ASSERT_EQ(m.size(), 3u) << o.err;
    EXPECT_EQ(m[0], "START Quorvane version:1.0");
    EXPECT_EQ(m[1], "Found  0  items");
    EXPECT_EQ(m[2], "no post links found: the front page answered \"" + c.answered + "\"");
    // The front page, then the listing pages up to the fifth barren one.
    std::vector<std::string> asked = origin.Requests();
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0].substr(0, asked[0].find("\r\n")), "GET http://timestream.example/ HTTP/1.1");
    EXPECT_EQ(asked[5].substr(0, asked[5].find("\r\n")), "GET http://timestream.example/5 HTTP/1.1");
  }
}

// A front page without links and one link in all, on listing page 1: fewer than N,
// and still a complete run.
TEST(NoLinks, OneLinkInAllIsACompleteRun) {
  SampleSite site({"--front", "!outside", "--per-page", "1", "--listing-pages", "1"});
  Outcome o = site.RunTool("3");
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[1], "Found  1  items");
  EXPECT_EQ(After(m, "Fetcher:  "), std::vector<std::string>{kSiteHost + "/video/2"});
  EXPECT_EQ(m.back(), "END");
  std::string problem;
  EXPECT_EQ(PostSections(o.out, &problem).size(), 1u);
  EXPECT_EQ(problem, "");
}

}  // namespace

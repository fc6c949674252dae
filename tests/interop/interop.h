#pragma once
// What the interop tests share: the fixture that needs the servers installed, the
// tool builds, and the check of a complete gallery of the sample site's videos.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "e2e/sample_site.h"
#include "interop/servers.h"

namespace qvtest {

// The TLS server's port, compiled into the https builds of the tool.
inline const int kTlsPort = QV_INTEROP_PORT;
inline const std::string kTunnelTool = QV_BINARY_DIR "/tests/interop/quorvane_interop_tunnel";
inline const std::string kLocalTool = QV_BINARY_DIR "/tests/interop/quorvane_interop_local";
// Its base address is the plain http server on that port: http://127.0.0.1:PORT.
inline const std::string kPlainTool = QV_BINARY_DIR "/tests/interop/quorvane_interop_plain";
// Its base address is http://timestream.example:PORT, for a forward proxy to carry.
inline const std::string kProxiedTool = QV_BINARY_DIR "/tests/interop/quorvane_interop_proxied";

// The servers are part of the test tools: in CI (CI=true) a missing one of
// `programs` fails the test; on a developer's machine it is skipped with the reason.
class ServersTest : public ::testing::Test {
 protected:
  explicit ServersTest(std::vector<std::string> programs) : programs_(std::move(programs)) {}
  void SetUp() override {
    std::string missing = MissingPrograms(programs_);
    if (missing.empty()) return;
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << missing;
    GTEST_SKIP() << missing;
  }

 private:
  std::vector<std::string> programs_;
};

class Interop : public ServersTest {
 protected:
  Interop() : ServersTest({kSquid, kNcsaAuth, kHtpasswd, kApache, "/usr/bin/setpriv"}) {}
};

// The environment without any proxy settings, with `env` on top.
inline std::vector<std::string> NoProxy(std::vector<std::string> env = {}) {
  std::vector<std::string> all = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY",
                                  "no_proxy", "REQUEST_METHOD", "SSL_CERT_DIR"};
  all.insert(all.end(), env.begin(), env.end());
  return all;
}

// `tool` with `count` and the environment `env` on top of no proxy settings at all,
// killed after `limit`.
inline Outcome RunWith(const std::string& tool, const std::string& count, std::vector<std::string> env,
                       std::chrono::seconds limit = std::chrono::seconds(120)) {
  return RunProgram(tool, {count}, NoProxy(std::move(env)), limit);
}

// The sample site's options for 24 posts, 12 on the front page and 12 on listing
// page 1, so every link the walk finds is fetched; `front` replaces the front's.
inline std::vector<std::string> SiteOptions(const std::string& base, const std::string& front = "") {
  std::vector<std::string> o = {"--per-page", "12", "--listing-pages", "1"};
  if (!base.empty()) o.insert(o.end(), {"--base", base});
  if (!front.empty()) o.insert(o.end(), {"--front", front});
  return o;
}
inline const std::string kPosts = "24";

// The sample site's options for `posts` posts, `per_page` on each page, all of them
// links under `base`.
inline std::vector<std::string> ManyPosts(const std::string& base, int posts, int per_page) {
  return {"--per-page", std::to_string(per_page), "--listing-pages", std::to_string(posts / per_page),
          "--base", base};
}

// Checks that `out` is byte for byte the gallery of `posts` video posts of the site
// under `base` (the front page's section, then every post as the site serves it,
// numbered in the order shown) and returns the links in that order.
inline std::vector<std::string> CheckGallery(const std::string& out, const std::string& base,
                                             const std::string& host, size_t posts) {
  std::string head = Prefix();
  const std::string heading = host + " Gallerant";
  for (size_t at = head.find(Heading()); at != std::string::npos; at = head.find(Heading(), at + heading.size()))
    head.replace(at, Heading().size(), heading);
  head += Section(base, 0, "", base, "");
  const std::string open = "<hr><section><a href=\"";
  std::vector<std::string> links;
  std::string expected = head;
  for (size_t at = out.find(open, head.size()); at != std::string::npos; at = out.find(open, at + 1)) {
    size_t start = at + open.size();
    std::string link = out.substr(start, out.find('"', start) - start);
    std::string id = link.substr(link.rfind('/') + 1);
    links.push_back(link);
    expected += Section(link, static_cast<long>(links.size()), Escaped(VideoTitle(id)),
                        Escaped(VideoFile(base, id)), Escaped(Thumb(base, id)));
  }
  EXPECT_EQ(out, expected + Footer() + "\n");
  EXPECT_EQ(links.size(), posts);
  EXPECT_EQ(std::set<std::string>(links.begin(), links.end()).size(), links.size()) << "a post twice";
  for (const auto& l : links) EXPECT_EQ(l.rfind(base + "/", 0), 0u) << l;
  return links;
}

// The gallery with its posts' sections in the order of their text and without
// their numbers: the order of the posts is not defined, all else is.
inline std::string InAnyOrder(const std::string& out) {
  const std::string open = "<hr><section>";
  const std::string tail = Footer() + "\n";
  const bool framed = out.ends_with(tail);
  const std::string body = framed ? out.substr(0, out.size() - tail.size()) : out;
  std::vector<std::string> parts;
  size_t at = body.find(open, body.find(open) + 1);  // after the front page's section
  std::string head = body.substr(0, at);
  while (at != std::string::npos) {
    size_t next = body.find(open, at + 1);
    parts.push_back(std::regex_replace(body.substr(at, next == std::string::npos ? next : next - at),
                                       std::regex("<h1>[0-9]+\\. "), "<h1>"));
    at = next;
  }
  std::sort(parts.begin(), parts.end());
  for (const auto& p : parts) head += p;
  return head + (framed ? tail : "");
}

// Checks that the run `o` completed with the gallery of `posts` posts under `base`.
inline void ExpectComplete(const Outcome& o, const std::string& base, const std::string& host, size_t posts) {
  ASSERT_FALSE(o.timed_out);
  ASSERT_EQ(o.status, 0) << o.err.substr(o.err.size() > 2000 ? o.err.size() - 2000 : 0);
  CheckGallery(o.out, base, host, posts);
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back(), "END");
}

inline std::multiset<std::string> AsSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

}  // namespace qvtest

// Fetches over TLS from nginx (HTTP/2), run through tools/fetch in a child process
// because the trusted roots are read once per process.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pager/fetch_tls_fixture.h"
#include "pager/test_servers.h"
#include "support/process.h"

namespace {

using qvtest::FetchTlsTest;
using qvtest::Text;

TEST_F(FetchTlsTest, TrustedServerAnswersOverHttp2WithGzipDecoded) {
  size_t before = nginx_->AccessLog(0).size();
  auto o = Fetch({nginx_->Url("/hello.txt")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out == Text(3000));
  auto log = nginx_->AccessLog(before + 1);
  ASSERT_EQ(log.size(), before + 1);
  // Protocol, the HTTP/2 product token, what we asked for, and that nginx sent gzip.
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt \"-\" ")) << log.back();
  EXPECT_TRUE(log.back().ends_with(" \"gzip\"")) << log.back();
}

TEST_F(FetchTlsTest, UnknownAuthorityFailsVerification) {
  auto o = Fetch({nginx_->Url("/hello.txt")}, false);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  std::string want = "Get " + nginx_->Url("/hello.txt") + ": tls: failed to verify certificate: ";
  EXPECT_TRUE(o.err.starts_with(want)) << o.err;
  EXPECT_NE(o.err.find("certificate"), o.err.rfind("certificate")) << o.err;  // says which problem
}

TEST_F(FetchTlsTest, RefererFollowsTheSchemeRule) {
  // https to http: none.
  size_t before = nginx_->AccessLog(0).size();
  origin_->ForgetRequests();
  qvtest::Reply landing;
  landing.body = "landed";
  origin_->Serve({{"/landing", landing}});
  auto o = Fetch({nginx_->Url("/to-http")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "landed");
  auto requests = origin_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].find("Referer"), std::string::npos) << requests[0];

  // https to https: the previous address.
  o = Fetch({nginx_->Url("/to-https")});
  ASSERT_EQ(o.status, 0) << o.err;
  auto log = nginx_->AccessLog(before + 3);
  ASSERT_EQ(log.size(), before + 3);
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt \"" + nginx_->Url("/to-https") +
                                     "\""))
      << log.back();

  // From an address with a fragment: the address without it (RFC 9110, section 10.1.3).
  o = Fetch({nginx_->Url("/to-https#frag")});
  ASSERT_EQ(o.status, 0) << o.err;
  log = nginx_->AccessLog(before + 5);
  ASSERT_EQ(log.size(), before + 5);
  EXPECT_TRUE(log.back().starts_with("HTTP/2.0 \"Quorvane/2.0\" \"gzip\" /hello.txt \"" + nginx_->Url("/to-https") +
                                     "\""))
      << log.back();
}

}  // namespace

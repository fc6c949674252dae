#include "pager/answer/transfer_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv::pager {
namespace {

// libcurl puts its connection ids in front of some messages; no error text shows them.
TEST(TransferError, NoConnectionIdsInCauses) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"[CONN-1-0] send: no filter connected", "send: no filter connected"},
      {"[CONN-12-3][CF-SSL] x", "[CF-SSL] x"},
      {"a [CONN-0-0] b [CONN-2-1]", "a b "},
      {"[CONN-1-0", "[CONN-1-0"},  // not closed: kept
      {"[conn] plain [x]", "[conn] plain [x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutConnectionIds(c.in), c.out) << c.in;

  std::unique_ptr<CURL, void (*)(CURL*)> easy(curl_easy_init(), curl_easy_cleanup);
  ASSERT_NE(easy, nullptr);
  for (CURLcode code : {CURLE_SEND_ERROR, CURLE_HTTP2, CURLE_WEIRD_SERVER_REPLY, CURLE_SSL_CONNECT_ERROR}) {
    TransferFailure f;
    f.code = code;
    f.curl_message = "[CONN-1-0] send: no filter connected";
    std::string cause = FailureCause(easy.get(), f);
    EXPECT_EQ(cause.find("CONN-"), std::string::npos) << cause;
    EXPECT_NE(cause.find("send: no filter connected"), std::string::npos) << cause;
  }
}

}  // namespace
}  // namespace qv::pager

// A request whose connection ends before any byte of its answer arrived was not
// processed: it is sent again a few times, then fails as any request does. One that
// received a byte of its answer is never sent again.
#include "pager/get_page_fixture.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

TEST_F(GetPageTest, ARequestNeverAnsweredIsSentFourTimesThenFails) {
  // An origin of its own: no idle connection from another test is there for curl to
  // try first (it sends again by itself on a reused connection found dead).
  qvtest::Origin origin;
  qvtest::Reply drop;
  drop.drop = true;
  origin.Serve({{"/dropped", drop}});
  EXPECT_EQ(Fetch(origin.Url("/dropped")), "error: Get " + origin.Url("/dropped") + ": EOF");
  EXPECT_EQ(origin.Requests().size(), 4u);
}

TEST_F(GetPageTest, ARequestPartlyAnsweredIsNotSentAgain) {
  struct Case {
    const char* name;
    qvtest::Reply reply;
    std::string error;
  };
  qvtest::Reply cut_body = Body(200, "0123456789");
  cut_body.cut = 4;
  qvtest::Reply headers_only = Body(200, "0123456789");
  headers_only.cut = 0;
  const Case cases[] = {
      {"part of the body", cut_body, "error: unexpected EOF"},
      {"the headers alone", headers_only, "error: unexpected EOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->ForgetRequests();
    origin_->Serve({{"/cut", c.reply}});
    EXPECT_EQ(Fetch(Url("/cut")), c.error);
    EXPECT_EQ(origin_->Requests().size(), 1u);
  }
}

// A 503 or 429 that plainly says the host is overloaded is sent again after a wait, a
// few times; the last answer is the page. Any other 503 or 429 is a page at once.
TEST_F(GetPageTest, AnOverloadedHostsAnswerIsSentAgainAndTheLastAnswerIsThePage) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string page;
    size_t requests;
  };
  Reply retry_503 = Body(503, "busy", {{"Retry-After", "0"}});
  Reply retry_429 = Body(429, "slow down", {{"Retry-After", "0"}});
  Reply closed_503 = Body(503, "Too many open connections", {{"Connection", "close"}});
  closed_503.close = true;
  Reply reset_503 = Body(503, "Too many open connections");
  reset_503.cut = 3;
  const Case cases[] = {
      {"503 with Retry-After", {retry_503, Body(200, "page")}, "page", 2},
      {"429 with Retry-After, then 503 with its connection closed", {retry_429, closed_503, Body(200, "page")},
       "page", 3},
      {"503 reset within its body", {reset_503, Body(200, "page")}, "page", 2},
      {"429 with Retry-After every time: three sends again", {retry_429}, "slow down", 4},
      {"503 alone", {Body(503, "maintenance"), Body(200, "page")}, "maintenance", 1},
      {"429 alone", {Body(429, "quota"), Body(200, "page")}, "quota", 1},
  };
  ScopedClient client;  // its host limit drops
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/busy" + std::to_string(n++);
    origin_->ForgetRequests();
    origin_->Serve(std::vector<std::pair<std::string, std::vector<Reply>>>{{path, c.replies}});
    EXPECT_EQ(Fetch(Url(path)), c.page);
    EXPECT_EQ(origin_->Requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace qv::pager

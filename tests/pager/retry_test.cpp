// A request whose connection ends before any byte of its answer arrived was not
// processed: it is sent again a few times, then fails as any request does. One that
// received a byte of its answer is never sent again.
#include "pager/get_page_fixture.h"

namespace qv::pager {
namespace {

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

}  // namespace
}  // namespace qv::pager

// How the client reads an answer's head: one block per answer as curl framed it, field
// lines that merely look like status lines, conflicting lengths in every framing, the
// trailer section's bounds, and the total time a fetch may take.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pager/get_page_fixture.h"
#include "pager/trailers.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

Reply Chunked(std::string body, std::vector<std::pair<std::string, std::string>> trailers = {}) {
  Reply r = Body(200, std::move(body));
  r.chunked = true;
  r.trailers = std::move(trailers);
  return r;
}

TEST_F(GetPageTest, AStatusLineOpensABlockOnlyWhereAnAnswerStarts) {
  const std::string page = "<html><body>the page</body></html>";
  Reply redirect_inside = Body(200, page, {{"HTTP/1.1 302 Found", "x"}, {"Location", "/other"}});
  Reply lengths_around = Body(200, page, {{"Content-Length", "5"}, {"HTTP/1.1 200 OK", "x"}});
  Reply chunked_lengths = Chunked(page);
  chunked_lengths.headers = {{"Content-Length", "3"}, {"Content-Length", "4"}};
  Reply chunked_same_length = Chunked(page);
  chunked_same_length.headers = {{"Content-Length", "3"}, {"Content-Length", "3"}};
  const std::string conflict = ": malformed HTTP response: conflicting Content-Length values ";
  struct Case {
    const char* name;
    Reply reply;
    std::string want;  // "{}" stands for the address
  } cases[] = {
      {"a field line like a redirect's status line", redirect_inside, page},
      {"a field line like a status line between two lengths", lengths_around,
       "error: Get {}" + conflict + "\"5\" and \"" + std::to_string(page.size()) + "\""},
      {"conflicting lengths beside chunked framing", chunked_lengths, "error: Get {}" + conflict + "\"3\" and \"4\""},
      {"the same length twice beside chunked framing", chunked_same_length, page},
      {"trailers", Chunked(page, {{"X-Checksum", "abc"}, {"Server-Timing", "total;dur=1"}}), page},
      {"trailers like a redirect", Chunked(page, {{"HTTP/1.1 302 Found", "x"}, {"Location", "/other"}}), page},
      {"trailers like a new answer", Chunked(page, {{"HTTP/1.1 200 OK", "x"}, {"Content-Length", "1"}}), page},
      {"no trailers", Chunked(page), page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/page", c.reply}, {"/other", Body(200, "followed")}});
    std::string want = c.want;
    if (size_t at = want.find("{}"); at != std::string::npos) want.replace(at, 2, Url("/page"));
    EXPECT_EQ(Fetch(Url("/page")), want);
  }
}

// Trailers are held by curl without a bound of its own; ours ends the fetch, and an
// endless trailer section sent slowly meets the stall limit: trailer lines are no
// progress.
TEST_F(GetPageTest, TrailersAreBoundedAndNoSignOfProgress) {
  ScopedStallLimit limits(std::chrono::seconds(1), std::chrono::seconds(20));
  std::vector<std::pair<std::string, std::string>> many, large;
  for (size_t i = 0; i <= kTrailerFieldLimit; ++i) many.emplace_back("X-T" + std::to_string(i), "v");
  // curl's own limit for one line is 4 KiB.
  for (size_t i = 0; i < kTrailerFieldLimit - 1; ++i) large.emplace_back("X-L" + std::to_string(i), std::string(3200, 'a'));
  Reply flood = Chunked("body");
  flood.trailer_flood = 0;
  Reply drip = Chunked("body");
  drip.trailer_flood = 0.2;
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"as many fields as allowed", Chunked("body", {many.begin(), many.end() - 1}), "body"},
      {"one field too many", Chunked("body", many),
       "error: response trailers over the client's limit of " + std::to_string(kTrailerFieldLimit) + " fields"},
      {"too many bytes", Chunked("body", large),
       "error: response trailers over the client's limit of " + std::to_string(kTrailerBytesLimit) + " bytes"},
      {"one line too long", Chunked("body", {{"X-Long", std::string(kTrailerLineLimit, 'a')}}),
       "error: response trailer line over the client's limit of " + std::to_string(kTrailerLineLimit) + " bytes"},
      {"without end", flood,
       "error: response trailers over the client's limit of " + std::to_string(kTrailerFieldLimit) + " fields"},
      {"without end, slowly", drip, "error: timeout reading body: no byte received for 1 seconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/t", c.reply}});
    EXPECT_EQ(Fetch(Url("/t")), c.want);
  }
}

// A server that never stalls but never ends: the fetch, redirects included, has a
// total time.
TEST_F(GetPageTest, AFetchEndsAtItsTotalLimit) {
  ScopedStallLimit limits(std::chrono::seconds(10), std::chrono::seconds(2));
  Reply dripping = Body(200, std::string(100, 'x'));
  dripping.drip = 0.25;
  Reply late = Body(200, "late");
  late.delay = 4;
  Reply slow_hop = qvtest::Redirect(302, "/hop2");
  slow_hop.delay = 0.8;
  Reply slow_hop2 = qvtest::Redirect(302, "/end");
  slow_hop2.delay = 0.8;
  Reply slow_end = Body(200, "end");
  slow_end.delay = 0.8;
  origin_->Serve({{"/drip", dripping}, {"/late", late}, {"/hop", slow_hop}, {"/hop2", slow_hop2}, {"/end", slow_end}});
  const std::string over = "fetch not complete after 2 seconds";
  EXPECT_EQ(Fetch(Url("/drip")), "error: timeout reading body: " + over);
  EXPECT_EQ(Fetch(Url("/late")), "error: Get " + Url("/late") + ": timeout awaiting response headers: " + over);
  // Each answer alone is quick; the three together are not.
  EXPECT_EQ(Fetch(Url("/hop")), "error: Get " + Url("/end") + ": timeout awaiting response headers: " + over);
}

}  // namespace
}  // namespace qv::pager

// How the client reads an answer's head: one block per answer as curl framed it, field
// lines that merely look like status lines, conflicting and invalid lengths, folded
// field values, transfer codings, the trailer section's bounds, and the total time a
// fetch may take.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pager/answer/gzip.h"
#include "pager/answer/trailers.h"
#include "pager/get_page_fixture.h"

namespace qv::pager {
namespace {

using qvtest::Reply;

Reply Chunked(std::string body, std::vector<std::pair<std::string, std::string>> trailers = {}) {
  Reply r = Body(200, std::move(body));
  r.chunked = true;
  r.trailers = std::move(trailers);
  return r;
}

// "{}" in `want` stands for the address of the page.
std::string WithUrl(std::string want, const std::string& url) {
  if (size_t at = want.find("{}"); at != std::string::npos) want.replace(at, 2, url);
  return want;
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
    EXPECT_EQ(Fetch(Url("/page")), WithUrl(c.want, Url("/page")));
  }
}

// RFC 9112, section 6.3, rule 5: curl reads the leading digits of a Content-Length,
// and takes one too large for it as no length at all; only one valid value, maybe
// repeated, frames the body.
TEST_F(GetPageTest, AnInvalidContentLengthFailsTheFetch) {
  const std::string page = Sample(12000, 7);
  const std::string size = std::to_string(page.size());
  auto with_length = [&](std::vector<std::pair<std::string, std::string>> fields) {
    Reply r = Body(200, page, std::move(fields));
    r.unframed = true;  // only the fields above
    return r;
  };
  const std::string invalid = "error: Get {}: malformed HTTP response: invalid Content-Length value ";
  // curl refuses these itself, before the field reaches the client.
  const std::string refused = "error: Get {}: malformed HTTP response: Invalid Content-Length: value";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string want;
  } cases[] = {
      {"a plus sign", {{"Content-Length", "+100"}}, invalid + "\"+100\""},
      {"letters after the digits", {{"Content-Length", "100abc"}}, invalid + "\"100abc\""},
      {"two numbers", {{"Content-Length", "100 12000"}}, invalid + "\"100 12000\""},
      {"twenty nines", {{"Content-Length", "99999999999999999999"}}, invalid + "\"99999999999999999999\""},
      {"one over the largest", {{"Content-Length", "9223372036854775808"}}, invalid + "\"9223372036854775808\""},
      {"hexadecimal", {{"Content-Length", "0x64"}}, invalid + "\"0x64\""},
      {"a valid value, then an invalid one", {{"Content-Length", size}, {"Content-Length", size + "x"}},
       invalid + "\"" + size + "x\""},
      {"a list with an invalid element", {{"Content-Length", size + ", +" + size}}, invalid + "\"+" + size + "\""},
      {"only commas", {{"Content-Length", ", ,"}}, refused},
      {"empty", {{"Content-Length", ""}}, refused},
      {"negative", {{"Content-Length", "-100"}}, refused},
      {"valid", {{"Content-Length", size}}, page},
      {"leading zeros", {{"Content-Length", "000" + size}}, page},
      {"one value twice in a list", {{"Content-Length", size + ", " + size}}, page},
      {"one value on two lines", {{"Content-Length", size}, {"Content-Length", size}}, page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/page", with_length(c.fields)}});
    EXPECT_EQ(Fetch(Url("/page")), WithUrl(c.want, Url("/page")));
  }
}

// RFC 9112, section 5.2: an obs-fold (a line end and a blank) is a blank within the
// value, which is read without the blanks around it.
TEST_F(GetPageTest, FoldedFieldValuesAreReadUnfolded) {
  const std::string page = Sample(5000, 8);
  Reply gzip_folded = Body(200, Gzip(page), {{"Content-Encoding", "\r\n gzip"}});
  Reply gzip_folded_tab = Body(200, Gzip(page), {{"Content-Encoding", "\r\n\t gzip \r\n \t"}});
  Reply location_folded = Body(302, "moved", {{"Location", "\r\n /other"}});
  Reply length_folded = Body(200, page, {{"Content-Length", "100\r\n " + std::to_string(page.size())}});
  length_folded.unframed = true;
  Reply coding_folded = Body(200, page);
  coding_folded.chunked = true;
  coding_folded.coding = "\r\n chunked";
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"Content-Encoding gzip on the next line", gzip_folded, page},
      {"with tabs and a blank last line", gzip_folded_tab, page},
      {"Location on the next line", location_folded, "followed"},
      {"two lengths on two lines", length_folded,
       "error: Get {}: malformed HTTP response: invalid Content-Length value \"100 " + std::to_string(page.size()) +
           "\""},
      // curl frames the body by the field's first line only.
      {"Transfer-Encoding on the next line", coding_folded,
       "error: Get {}: unsupported folded Transfer-Encoding field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/page", c.reply}, {"/other", Body(200, "followed")}});
    EXPECT_EQ(Fetch(Url("/page")), WithUrl(c.want, Url("/page")));
  }
}

// RFC 9112, section 7: a transfer coding is no part of the content; gzip (and
// x-gzip) is undone, within the decoded body's limit, and any other is refused.
TEST_F(GetPageTest, TransferCodingsAreDecodedOrRefused) {
  const std::string page = Sample(30000, 9);
  auto coded = [](std::string body, std::string coding) {
    Reply r = Body(200, std::move(body));
    r.chunked = true;
    r.coding = std::move(coding);
    return r;
  };
  Reply close_delimited = Body(200, Gzip(page), {{"Transfer-Encoding", "gzip"}});
  close_delimited.unframed = true;
  Reply both_codings = coded(Gzip(Gzip(page)), "gzip, chunked");
  both_codings.headers = {{"Content-Encoding", "gzip"}};
  Reply content_only = coded(Gzip(page), "chunked");
  content_only.headers = {{"Content-Encoding", "gzip"}};
  std::string damaged = Gzip(page);
  for (size_t i = 12; i < 40; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5a);
  auto damaged_error = GunzipAll(damaged);
  ASSERT_FALSE(damaged_error.ok());
  std::string cut = Gzip(page);
  cut.resize(cut.size() - 6);
  const std::string bomb = Gzip(std::string(kMaxDecodedBody + 1, '\0'));
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"gzip, chunked", coded(Gzip(page), "gzip, chunked"), page},
      {"x-gzip, chunked", coded(Gzip(page), "x-gzip, chunked"), page},
      {"in another case, on two lines", coded(Gzip(page), "GZip,\r\nTransfer-Encoding: CHUNKED"), page},
      {"gzip to the connection's end", close_delimited, page},
      {"gzip under gzip content", both_codings, page},
      {"gzip content alone", content_only, page},
      {"chunked alone", coded(page, "chunked"), page},
      {"damaged", coded(damaged, "gzip, chunked"), "error: " + damaged_error.error().message},
      {"cut inside the gzip stream", coded(cut, "gzip, chunked"), "error: unexpected EOF"},
      {"over the decoded limit", coded(bomb, "gzip, chunked"),
       "error: decoded response body over the client's limit of " + std::to_string(kMaxDecodedBody) + " bytes"},
      {"br", coded(page, "br, chunked"), "error: Get {}: unsupported transfer coding \"br\""},
      {"deflate", coded(page, "deflate, chunked"), "error: Get {}: unsupported transfer coding \"deflate\""},
      {"identity", coded(page, "identity, chunked"), "error: Get {}: unsupported transfer coding \"identity\""},
      {"compress alone", coded(page, "compress"), "error: Get {}: unsupported transfer coding \"compress\""},
      {"chunked before gzip", coded(Gzip(page), "chunked, gzip"),
       "error: Get {}: unsupported transfer codings \"chunked, gzip\""},
      {"gzip twice", coded(Gzip(Gzip(page)), "gzip, gzip, chunked"),
       "error: Get {}: unsupported transfer codings \"gzip, gzip, chunked\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/page", c.reply}});
    EXPECT_EQ(Fetch(Url("/page")), WithUrl(c.want, Url("/page")));
  }
}

// Answers curl reads in a way of its own: a protocol switch nobody asked for, and a
// chunk size of more than 16 hexadecimal digits, leading zeros included (a limit of
// the library).
TEST_F(GetPageTest, UnaskedSwitchAndLongChunkSizesFail) {
  Reply switched = Body(101, "hello", {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}});
  switched.unframed = true;
  auto padded = [](int digits) {
    Reply r = Body(200, "the chunk");
    r.chunked = true;
    r.size_digits = digits;
    return r;
  };
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"101", switched,
       "error: Get {}: malformed HTTP response: unexpected \"101 Switching Protocols\": no protocol switch was "
       "asked for"},
      {"chunk size of 16 digits", padded(16), "the chunk"},
      {"chunk size of 17 digits", padded(17), "error: Too long hexadecimal number in chunked-encoding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    origin_->Serve({{"/page", c.reply}});
    EXPECT_EQ(Fetch(Url("/page")), WithUrl(c.want, Url("/page")));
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
  Reply late = Body(200, "never sent");
  late.silent = true;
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

// Whole runs against a site whose answers are hostile: each ends the way the tool
// promises (one fatal line, status 1, nothing on standard output) or with a complete
// gallery, and no log line is ever forged.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "e2e/sample_site.h"
#include "support/sanitizer.h"

namespace {

using namespace qvtest;

// The environment that sends the tool's requests to the site.
std::vector<std::string> ProxyToSite(const SampleSite& site) {
  return {"HTTP_PROXY=" + site.Direct(), "http_proxy", "HTTPS_PROXY", "https_proxy",
          "NO_PROXY",                    "no_proxy",   "REQUEST_METHOD"};
}

// Every byte of standard error is in a log line that starts with its time; no control
// byte but the line feeds that end the lines.
void ExpectCleanLog(const std::string& err) {
  for (const auto& m : LogMessages(err)) EXPECT_EQ(m.rfind("!BAD PREFIX: ", 0), std::string::npos) << m;
  EXPECT_TRUE(err.empty() || err.back() == '\n');
  auto control = std::find_if(err.begin(), err.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\n') || b == 0x7F;
  });
  EXPECT_EQ(control, err.end()) << "control byte at " << (control - err.begin());
}

// The run failed with `fatal` (a regular expression) as its one fatal line, last.
void ExpectFatal(const Outcome& o, const std::string& fatal) {
  EXPECT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1) << o.err.substr(0, 2000);
  EXPECT_EQ(o.out, "");
  ExpectCleanLog(o.err);
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.front(), "START Quorvane version:1.0");
  EXPECT_TRUE(std::regex_match(m.back(), std::regex(fatal))) << m.back();
  EXPECT_EQ(Count(m, "END"), 0);
}

// The tool run for one post against `site`, held to 1.5 GiB of address space where
// the allocator allows: an answer that grew without bound would fail there with "out
// of memory" (a sanitizer's allocator reserves far more, so it runs unheld).
Outcome RunUnderMemoryLimit(const SampleSite& site) {
  const auto deadline = std::chrono::seconds(60);
  if (kSanitizedAllocator) return RunProgram(kTool, {"1"}, ProxyToSite(site), deadline);
  std::vector<std::string> args = {"--as=" + std::to_string(size_t{3} << 29), kTool, "1"};
  return RunProgram("/usr/bin/prlimit", args, ProxyToSite(site), deadline);
}

// Answers no honest site sends, each ended by the per-answer limit it crosses, with
// one fatal line naming that limit and long before memory runs out: 2 GiB of zeros
// gzipped into 2 MB, a body that never ends, and an endless run of empty gzip members,
// which decode to nothing at all.
TEST(HostileAnswer, AnswersOverTheBodyLimitsEndWithOneFatalLineNamingTheLimit) {
  struct Case {
    const char* fault;
    const char* fatal;
  };
  const Case cases[] = {
      {"gzipbomb", "decoded response body over the client's limit of 67108864 bytes"},
      {"endless", "response body over the client's limit of 67108864 bytes"},
      {"emptymembers", "response body over the client's limit of 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    SampleSite site({"--fault", c.fault, "--front", "video/1"});
    Outcome o = RunUnderMemoryLimit(site);
    ExpectFatal(o, c.fatal);
    std::vector<std::string> m = LogMessages(o.err);
    EXPECT_EQ(Count(m, c.fatal), 1);
    EXPECT_EQ(Count(m, "Fetcher:  " + kSiteHost + "/video/1"), 1);
    EXPECT_EQ(o.err.find("out of memory"), std::string::npos);
  }
}

// A link whose markup holds a line feed, a carriage return and a terminal escape: the
// "Fetcher:" line and the fatal parse error show them escaped, so the forged "END"
// line, the overwrite and the title change never reach the terminal.
TEST(HostileAnswer, ControlBytesInALinkNeverReachStandardError) {
  const std::string markup = kSiteHost + "/video/1?x=&#10;2030/01/01 00:00:00 END&#13;&#27;]0;owned&#7;";
  SampleSite site({"--front", "!raw:" + markup});
  Outcome o = RunProgram(kTool, {"1"}, ProxyToSite(site));
  // The link holds the line feed, ESC and BEL as they are, and the carriage return as
  // "&#13;" (the serializer escapes it); the address fetched holds all four.
  const std::string shown = kSiteHost + "/video/1?x=\\x0a2030/01/01 00:00:00 END";
  // ExpectFatal takes a regular expression: the message's ".?[]\" stand escaped.
  ExpectFatal(o, std::regex_replace("parse " + shown + "\\x0d\\x1b]0;owned\\x07: invalid control character in URL",
                                    std::regex(R"([\\.?\[\]])"), R"(\$&)"));
  std::vector<std::string> m = LogMessages(o.err);
  EXPECT_EQ(Count(m, "Fetcher:  " + shown + "&#13;\\x1b]0;owned\\x07"), 1) << o.err;
  EXPECT_EQ(Count(m, "END"), 0);
}

// RFC 9112, section 6.3: Content-Length values that disagree leave the body's length
// unknown; the answer is refused rather than cut to one of them. Identical repeats
// are one value.
TEST(HostileAnswer, ConflictingContentLengthsFailTheFetch) {
  SampleSite site({"--fault", "twolengths", "--front", "video/1"});
  Outcome o = RunProgram(kTool, {"1"}, ProxyToSite(site));
  ExpectFatal(o, R"(Get http://timestream\.example/video/1: malformed HTTP response: )"
                 R"(conflicting Content-Length values "[1-9][0-9]*" and "5")");
}

// A run of one post, /video/1, that completed with the post's section whole.
void ExpectWholePost(const Outcome& o) {
  EXPECT_FALSE(o.timed_out);
  ASSERT_EQ(o.status, 0) << o.err;
  ExpectCleanLog(o.err);
  EXPECT_EQ(LogMessages(o.err).back(), "END");
  std::string problem;
  auto sections = PostSections(o.out, &problem);
  EXPECT_EQ(problem, "");
  const std::string link = kSiteHost + "/video/1";
  ASSERT_EQ(sections.count(link), 1u) << o.out;
  EXPECT_EQ(sections[link].text, Section(link, 1, Escaped(VideoTitle("1")), Escaped(VideoFile(kSiteHost, "1")),
                                         Escaped(Thumb(kSiteHost, "1"))));
}

TEST(HostileAnswer, RepeatedIdenticalContentLengthsAreAccepted) {
  SampleSite site({"--fault", "samelengths", "--front", "video/1"});
  ExpectWholePost(RunProgram(kTool, {"1"}, ProxyToSite(site)));
}

// RFC 9112, section 6.3, rule 5: a Content-Length of "+100" is invalid framing; the
// run ends on it rather than with a post cut to 100 bytes.
TEST(HostileAnswer, AnInvalidContentLengthFailsTheFetch) {
  SampleSite site({"--fault", "pluslength", "--front", "video/1"});
  Outcome o = RunProgram(kTool, {"1"}, ProxyToSite(site));
  ExpectFatal(o, R"(Get http://timestream\.example/video/1: malformed HTTP response: )"
                 R"(invalid Content-Length value "\+100")");
}

// A transfer coding is no part of the content: a post sent "Transfer-Encoding: gzip,
// chunked" is read decoded (RFC 9112, section 7).
TEST(HostileAnswer, GzipAsATransferCodingIsDecoded) {
  SampleSite site({"--fault", "gzipcoding", "--front", "video/1"});
  ExpectWholePost(RunProgram(kTool, {"1"}, ProxyToSite(site)));
}

}  // namespace

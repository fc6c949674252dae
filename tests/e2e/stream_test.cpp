// Standard output and error as a parent may hand them over: the gallery and every log
// line arrive whole through non-blocking pipes, and a gallery that cannot be written
// fails the run.
#include <gtest/gtest.h>

#include "e2e/sample_site.h"
#include "e2e/streams.h"

namespace {

using namespace qvtest;

std::vector<std::string> ToSite(const SampleSite& site) {
  return {"HTTP_PROXY=" + site.Direct(), "http_proxy", "HTTPS_PROXY", "https_proxy",
          "NO_PROXY",                    "no_proxy",   "REQUEST_METHOD"};
}

// Pipes of one page (4 KiB) left non-blocking, read 4 KiB at a time with a pause after
// each read: the tool meets EAGAIN on both streams, in the gallery's write and when
// hundreds of "Fetcher" lines go out at once.
TEST(Streams, NonBlockingPipesWithASlowReaderGetTheWholeGalleryAndEveryLine) {
  struct Case {
    const char* label;
    bool out, err;
  } cases[] = {
      {"standard output non-blocking", true, false},
      {"standard error non-blocking", false, true},
      {"both non-blocking", true, true},
  };
  const long n = 300;
  SampleSite site({"--per-page", "300"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Streams streams;
    streams.out_nonblocking = c.out;
    streams.err_nonblocking = c.err;
    streams.pipe_bytes = 4096;
    Outcome o = RunWithStreams(kTool, {std::to_string(n)}, ToSite(site), streams, std::chrono::seconds(120));
    ASSERT_FALSE(o.timed_out);
    EXPECT_EQ(o.status, 0) << o.err.substr(0, 2000);
    std::vector<std::string> m = LogMessages(o.err);
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(m.front(), "START Quorvane version:1.0");
    EXPECT_EQ(m[1], "Found  300  items");
    EXPECT_EQ(static_cast<long>(After(m, "Fetcher:  ").size()), n);
    EXPECT_EQ(static_cast<long>(After(m, "Received:  ").size()), n);
    EXPECT_EQ(Count(m, "Waiting ..."), 1);
    EXPECT_EQ(m.back(), "END");
    EXPECT_EQ(m.size(), static_cast<size_t>(2 * n + 4)) << "every line whole, each on its own";
    std::string problem;
    EXPECT_EQ(static_cast<long>(PostSections(o.out, &problem).size()), n);
    EXPECT_EQ(problem, "");
  }
}

// A non-blocking standard error already full when the run starts, whose reader comes
// only once the tool waits for room in it, and a run that fails at once: every line
// still comes, the fatal one last.
TEST(Streams, NonBlockingStandardErrorKeepsTheFatalLine) {
  SampleSite site({"--front", "http://127.0.0.1:1/video/1"});  // nothing listens on port 1
  Streams streams;
  streams.err_nonblocking = true;
  streams.pipe_bytes = 4096;
  streams.late_reader = true;
  Outcome o = RunWithStreams(kTool, {"1"}, ToSite(site), streams, std::chrono::seconds(60));
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // The refusal may come before "Waiting ...", which then never comes.
  std::vector<std::string> m = LogMessages(o.err);
  std::erase(m, "Waiting ...");
  EXPECT_EQ(m, (std::vector<std::string>{
                   "START Quorvane version:1.0", "Found  1  items", "Fetcher:  http://127.0.0.1:1/video/1",
                   "Get http://127.0.0.1:1/video/1: dial tcp 127.0.0.1:1: connect: connection refused"}));
}

// Standard output on a full device: the gallery's write fails, and so does the run,
// with the write's reason and no END. A reader that went away stays no failure (see
// Run.ReaderThatQuitEarlyChangesNothing).
TEST(Streams, GalleryThatCannotBeWrittenFailsTheRun) {
  SampleSite site;
  Streams streams;
  streams.out_file = "/dev/full";
  Outcome o = RunWithStreams(kTool, {"3"}, ToSite(site), streams, std::chrono::seconds(60));
  ASSERT_FALSE(o.timed_out);
  EXPECT_EQ(o.status, 1);
  std::vector<std::string> m = LogMessages(o.err);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(After(m, "Received:  ").size(), 3u);
  EXPECT_EQ(Count(m, "END"), 0);
  EXPECT_EQ(m.back(), "write standard output: No space left on device");
}

}  // namespace

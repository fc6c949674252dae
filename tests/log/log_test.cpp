#include "log/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>
#include <thread>

#include "support/sanitizer.h"

namespace qv::log {
namespace {

const Error kErr{"boom"};
const std::optional<Error> kNone;

TEST(LogFormat, InfoPutsOneBlankBetweenEveryTwoPieces) {
  EXPECT_EQ(FormatInfo({"START Quorvane version:1.0"}), "START Quorvane version:1.0\n");
  EXPECT_EQ(FormatInfo({"Found ", 24, " items"}), "Found  24  items\n");
  EXPECT_EQ(FormatInfo({"Usage ", "./q", " [n]"}), "Usage  ./q  [n]\n");
  EXPECT_EQ(FormatInfo({1, kErr, Nil{}}), "1 boom <nil>\n");
  // The line feed is added even after one the message already has; that one is a
  // control byte of the message and is written escaped, so no line lacks its time.
  EXPECT_EQ(FormatInfo({"a\n"}), "a\\x0a\n");
  EXPECT_EQ(FormatInfo({}), "\n");
}

TEST(LogFormat, FatalPutsBlanksOnlyBetweenTwoNonTextPieces) {
  EXPECT_EQ(FormatFatal({"Usage ", "./q", " [n]"}), "Usage ./q [n]\n");
  EXPECT_EQ(FormatFatal({"Error: ", kNone}), "Error: <nil>\n");
  EXPECT_EQ(FormatFatal({"Error: ", kErr}), "Error: boom\n");
  EXPECT_EQ(FormatFatal({kErr}), "boom\n");
  EXPECT_EQ(FormatFatal({kErr, Nil{}, 7}), "boom <nil> 7\n");
  EXPECT_EQ(FormatFatal({kErr, "x", 7}), "boomx7\n");
  EXPECT_EQ(FormatFatal({int64_t{-3}, uint64_t{4}}), "-3 4\n");
  // No second line feed when the message already ends with one.
  EXPECT_EQ(FormatFatal({"done\n"}), "done\n");
  EXPECT_EQ(FormatFatal({Error{"e\n"}}), "e\n");
  EXPECT_EQ(FormatFatal({}), "\n");
}

// Text from the site (links, addresses inside errors) must not end a line early, forge
// one or drive the terminal; everything else of the message is kept byte for byte.
TEST(LogFormat, ControlBytesOfPiecesAreWrittenEscaped) {
  const std::string forged = "http://h/v?x=\n2030/01/01 00:00:00 END\r\x1b]0;t\x07\x7f\t";
  const std::string shown = R"(http://h/v?x=\x0a2030/01/01 00:00:00 END\x0d\x1b]0;t\x07\x7f\x09)";
  EXPECT_EQ(FormatInfo({"Fetcher: ", forged}), "Fetcher:  " + shown + "\n");
  EXPECT_EQ(FormatInfo({"Received: ", forged}), "Received:  " + shown + "\n");
  EXPECT_EQ(FormatFatal({Error{"parse " + forged + ": invalid control character in URL"}}),
            "parse " + shown + ": invalid control character in URL\n");
  EXPECT_EQ(FormatFatal({"a\nb", Error{"c\n"}}), "a\\x0abc\n");
  EXPECT_EQ(FormatFatal({"\n\n"}), "\\x0a\n");
  EXPECT_EQ(FormatInfo({std::string("\0", 1)}), "\\x00\n");
  // C1 controls and the line separators, as UTF-8 or as stray bytes, are escaped too.
  EXPECT_EQ(FormatInfo({"Fetcher: ", "http://h/\xc2\x9b" "2J\xc2\x85\x9b\xe2\x80\xa8"}),
            R"(Fetcher:  http://h/\xc2\x9b2J\xc2\x85\x9b\xe2\x80\xa8)" "\n");
  // Other bytes from 0x80 up, and text outside ASCII, pass as they are.
  EXPECT_EQ(FormatInfo({"b\xC3\xBC" "cher \xFF"}), "b\xC3\xBC" "cher \xFF\n");
}

TEST(LogFormat, TimePrefixIsLocalDateAndTime) {
  EXPECT_TRUE(std::regex_match(TimePrefix(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")));
}

// Standard error holds exactly one log line with this message.
testing::Matcher<const std::string&> IsOnlyLine(const std::string& message) {
  return testing::Truly([message](const std::string& err) {
    return std::regex_match(err, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" + message + "\n"));
  });
}

// A task's lines wait while held, come out in order at Release and go straight out
// after it; a fatal line held is handed back unwritten, and one made after Release is
// for the caller to write.
TEST(HeldLines, HoldUntilReleaseThenPassThrough) {
  HeldLines lines;
  testing::internal::CaptureStderr();
  {
    const HoldLinesOf here(lines);
    Info({"Fetcher: ", "a"});
    Info({"second"});
  }
  Info({"Found ", 1, " items"});
  EXPECT_TRUE(lines.HoldFatal(FormatFatal({kErr})));
  EXPECT_EQ(lines.Release(), std::optional<std::string>("boom\n"));
  {
    const HoldLinesOf here(lines);
    Info({"after"});
  }
  EXPECT_FALSE(lines.HoldFatal(FormatFatal({kErr})));
  const std::string err = testing::internal::GetCapturedStderr();
  static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ([^\n]*)\n)");
  std::vector<std::string> got;
  for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) got.push_back((*it)[1]);
  EXPECT_EQ(got, (std::vector<std::string>{"Found  1  items", "Fetcher:  a", "second", "after"}));
}

TEST(LogDeathTest, FatalFromAnotherThreadEndsTheProcessAtOnce) {
  EXPECT_EXIT(
      {
        std::thread t([] { Fatal({"worker failed"}); });
        // The main thread never gets to finish: the fatal line ends everything.
        t.join();
        sleep(5);
        Info({"not reached"});
        _exit(0);
      },
      testing::ExitedWithCode(1), IsOnlyLine("worker failed"));
}

TEST(LogDeathTest, FatalRunsNoCleanUpAndFlushesNoOutput) {
  EXPECT_EXIT(
      {
        std::atexit([] { fputs("atexit ran", stderr); });
        fputs("buffered", stdout);  // stays in stdio's buffer
        Fatal({"bye"});
      },
      testing::ExitedWithCode(1), IsOnlyLine("bye"));
}

// Standard error holds log lines only, the last with this message.
testing::Matcher<const std::string&> EndsWithLine(const std::string& message) {
  return testing::Truly([message](const std::string& err) {
    return std::regex_match(err, std::regex(R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]*\n)*)"
                                            R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )" + message + "\n"));
  });
}

void* volatile kept;  // where an allocation goes so that it cannot be left out

// 1 GiB of address space for this process: allocations past it fail at once.
void LimitAddressSpace() {
  const rlimit limit{size_t{1} << 30, size_t{1} << 30};
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
}

TEST(LogDeathTest, AllocationFailureOnAnyThreadEndsWithOneFatalLine) {
  if (qvtest::kSanitizedAllocator) GTEST_SKIP() << "the sanitizer's allocator reports the failure itself";
  struct Case {
    const char* label;
    void (*fail)();
  } cases[] = {
      {"operator new",
       [] {
         kept = ::operator new(size_t{1} << 31);
       }},
      {"a string growing on another thread",
       [] {
         std::thread([] {
           std::string grown(size_t{1} << 26, 'x');
           for (;;) grown += grown;
         }).join();
       }},
      // Thrown without asking the new handler, and not caught: the same line.
      {"an array length past every limit",
       [] {
         std::thread([] {
           volatile size_t n = SIZE_MAX / 4;
           delete[] new int64_t[n];
         }).join();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EXIT(
        {
          EndFailuresWithFatalLine();
          LimitAddressSpace();
          Info({"before"});
          c.fail();
          _exit(0);
        },
        testing::ExitedWithCode(1), EndsWithLine("out of memory"));
  }
}

TEST(LogDeathTest, UncaughtExceptionEndsWithOneFatalLine) {
  EXPECT_EXIT(
      {
        EndFailuresWithFatalLine();
        std::thread([] { throw std::runtime_error("no way on"); }).join();
        _exit(0);
      },
      testing::ExitedWithCode(1), IsOnlyLine("uncaught exception: no way on"));
}

}  // namespace
}  // namespace qv::log

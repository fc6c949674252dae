/*
 * Checks, with tables of cases, the three decisions behind sending a request again after a busy
 * answer: how long a Retry-After value asks to wait, whether an answer calls for a wait at all,
 * and whether its Connection values announce a close. The current time is passed in as kNow, so
 * the date cases give the same delays on every run.
 */
#include "pager/answer/busy_answer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qv::pager {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Sun, 06 Nov 1994 08:49:37 GMT, the example of RFC 9110, section 5.6.7.
constexpr std::time_t kNow = 784111777;

TEST(RetryAfterTest, SecondsOrADateInEachOfItsForms) {
  struct Case {
    const char* value;
    // Empty means the value cannot be read, which differs from zero seconds: a date already past
    // is readable and gives 0.
    std::optional<seconds> delay;
  } cases[] = {
      {"3", seconds(3)},
      {"0", seconds(0)},
      {"5", seconds(5)},
      {"6", seconds(5)},                       // capped
      {"3600", seconds(5)},
      {"99999999999999999999999", seconds(5)},  // no overflow
      {"007", seconds(5)},
      {"Sun, 06 Nov 1994 08:49:39 GMT", seconds(2)},   // IMF-fixdate
      {"Sunday, 06-Nov-94 08:49:40 GMT", seconds(3)},  // obsolete RFC 850 form
      {"Sun Nov  6 08:49:41 1994", seconds(4)},        // ANSI C's asctime() form
      {"Sun, 06 Nov 1994 09:49:37 GMT", seconds(5)},   // an hour: capped
      {"Sun, 06 Nov 1994 08:49:37 GMT", seconds(0)},   // now
      {"Sat, 05 Nov 1994 08:49:37 GMT", seconds(0)},   // past
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"+3", std::nullopt},
      {"soon", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Dates count from kNow, 08:49:37, so 08:49:39 gives 2 seconds, while 09:49:37 is 3600 seconds
    // off and is cut to 5.
    EXPECT_EQ(RetryAfter(c.value, kNow), c.delay);
  }
}

TEST(BusyWaitTest, OnlyAnAnswerThatPlainlySaysOverloadedWaits) {
  struct Case {
    const char* name;
    // In order: the status, the Retry-After value if there was one, and whether the connection
    // ended with the answer.
    BusySigns signs;
    // Resends already made. They double the back-off, 250, 500, then 1000 ms, but leave a readable
    // Retry-After as it is: the 429 with a date waits 1 second even at 2.
    int resends;
    // Empty means the answer is taken as it stands; zero means a resend without delay.
    std::optional<milliseconds> wait;
  } cases[] = {
      {"503 with Retry-After seconds", {503, "2", false}, 0, seconds(2)},
      {"429 with Retry-After seconds", {429, "1", false}, 0, seconds(1)},
      {"429 with a Retry-After date", {429, "Sun, 06 Nov 1994 08:49:38 GMT", false}, 2, seconds(1)},
      {"503 with Retry-After 0", {503, "0", false}, 0, milliseconds(0)},
      {"503 with an unreadable Retry-After backs off", {503, "later", false}, 0, milliseconds(250)},
      {"503 ended with its connection", {503, std::nullopt, true}, 0, milliseconds(250)},
      {"503 ended with its connection, the second resend", {503, std::nullopt, true}, 1, milliseconds(500)},
      {"503 ended with its connection, the third resend", {503, std::nullopt, true}, 2, milliseconds(1000)},
      {"503 alone is a page", {503, std::nullopt, false}, 0, std::nullopt},
      {"429 alone is a page", {429, std::nullopt, false}, 0, std::nullopt},
      {"429 ended with its connection is a page", {429, std::nullopt, true}, 0, std::nullopt},
      {"500 with Retry-After is a page", {500, "1", true}, 0, std::nullopt},
      {"200 with Retry-After is a page", {200, "1", false}, 0, std::nullopt},
      {"301 with Retry-After is a redirect", {301, "1", false}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BusyWait(c.signs, c.resends, kNow), c.wait);
  }
}

TEST(ClosesConnectionTest, TheCloseOptionInAnyConnectionValue) {
  struct Case {
    std::vector<std::string> values;
    bool closes;
  } cases[] = {
      {{"close"}, true},
      {{"Close"}, true},
      {{"keep-alive, close"}, true},
      {{"upgrade", " close "}, true},
      {{"keep-alive"}, false},
      {{"closed"}, false},
      {{""}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    // The case without values has no front() to read, so it needs a name of its own.
    SCOPED_TRACE(c.values.empty() ? "(none)" : c.values.front());
    EXPECT_EQ(ClosesConnection(c.values), c.closes);
  }
}

}  // namespace
}  // namespace qv::pager

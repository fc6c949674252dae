#include "pager/limits/host_limit.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qv::pager {
namespace {

using Outcome = HostLimit::Outcome;
constexpr auto kAnswered = Outcome::kAnswered;
constexpr auto kOverloaded = Outcome::kOverloaded;
constexpr auto kOverdue = Outcome::kOverdue;
constexpr auto kOther = Outcome::kOther;
constexpr auto kBusy = Outcome::kBusy;
constexpr std::nullopt_t kUnlimited = std::nullopt;

// Records the order in which waiters are admitted.
class Recorder {
 public:
  class Waiter final : public HostLimit::Waiter {
   public:
    Waiter(Recorder& r, int id) : r_(r), id_(id) {}
    void Admitted() override { r_.admitted_.push_back(id_); }

   private:
    Recorder& r_;
    int id_;
  };
  std::vector<int> Take() { return std::exchange(admitted_, {}); }

 private:
  std::vector<int> admitted_;
};

// One step of a case: 'a' asks to admit request `id`, 'd' ends one with `outcome`.
struct Step {
  char op;
  int id = 0;                           // 'a'
  Outcome outcome = kOther;             // 'd'
  bool result = true;                   // what Admit or Done returns
  std::optional<size_t> limit;          // the limit afterwards
  std::vector<int> admitted = {};       // waiters the step admits, in order
};

Step A(int id, bool now, std::optional<size_t> limit) { return {'a', id, kOther, now, limit}; }
Step D(Outcome o, bool again, std::optional<size_t> limit, std::vector<int> admitted = {}) {
  return {'d', 0, o, again, limit, std::move(admitted)};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

const Case kCases[] = {
    {"a strong host stays unlimited",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), D(kAnswered, false, kUnlimited),
      D(kOther, false, kUnlimited), D(kAnswered, false, kUnlimited), A(4, true, kUnlimited)}},
    {"an overload drops the limit to half the requests in flight, and requests after it wait",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), A(4, true, kUnlimited),
      A(5, true, kUnlimited), D(kAnswered, false, kUnlimited),
      // 4 in flight, this one included: the limit is 2, the request goes again.
      D(kOverloaded, true, 2), A(6, false, 2), A(7, false, 2),
      // The rest of the old window: its overloads drop nothing more.
      D(kOverloaded, true, 2), D(kAnswered, false, 2, {6}), D(kAnswered, false, 2, {7})}},
    {"answers after the old window raise the limit by one a window",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), A(4, true, kUnlimited),
      D(kAnswered, false, kUnlimited), D(kOverloaded, true, 1), D(kAnswered, false, 1), D(kAnswered, false, 1),
      A(5, true, 1), A(6, false, 1), D(kAnswered, false, 2, {6}), A(7, true, 2), A(8, false, 2),
      D(kAnswered, false, 2, {8}), D(kAnswered, false, 2), A(9, true, 2), D(kAnswered, false, 3),
      A(10, true, 3), A(11, true, 3), A(12, false, 3)}},
    {"a host that never answered gets no request again",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), D(kOverloaded, false, 1), D(kOverloaded, false, 1)}},
    {"at a limit of 1 with nothing else in flight the host is down, not overloaded",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), D(kAnswered, false, kUnlimited), D(kOverloaded, true, 1),
      A(3, true, 1), D(kOverloaded, false, 1), A(4, true, 1), D(kAnswered, false, 2)}},
    {"an overdue connect drops the limit like an overload, and goes again even alone at a limit of 1",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), A(4, true, kUnlimited),
      D(kAnswered, false, kUnlimited), D(kOverdue, true, 1), D(kOverdue, true, 1), D(kOther, false, 1),
      A(5, true, 1), D(kOverdue, true, 1)}},
    {"an overload of a new window drops the limit again",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), A(4, true, kUnlimited),
      A(5, true, kUnlimited), A(6, true, kUnlimited), A(7, true, kUnlimited), A(8, true, kUnlimited),
      A(9, true, kUnlimited), D(kAnswered, false, kUnlimited), D(kOverloaded, true, 4), D(kAnswered, false, 4),
      D(kAnswered, false, 4), D(kAnswered, false, 4), D(kAnswered, false, 4), D(kAnswered, false, 4),
      D(kAnswered, false, 4), D(kAnswered, false, 4), A(10, true, 4), A(11, true, 4), A(12, true, 4),
      A(13, true, 4), A(14, false, 4), D(kOverloaded, true, 2), D(kAnswered, false, 2),
      D(kAnswered, false, 2, {14})}},
    {"a busy answer drops the limit like an overload, and goes again even from a host not yet answered",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), A(4, true, kUnlimited),
      D(kBusy, true, 2), D(kBusy, true, 2), A(5, false, 2), D(kAnswered, false, 2, {5}), D(kBusy, true, 2),
      A(6, true, 2), D(kBusy, true, 1)}},
    {"other ends change nothing",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), A(3, true, kUnlimited), D(kAnswered, false, kUnlimited),
      D(kOverloaded, true, 1), A(4, false, 1), D(kOther, false, 1, {4}), D(kOther, false, 1)}},
    {"waiters go in the order they came",
     {A(1, true, kUnlimited), A(2, true, kUnlimited), D(kAnswered, false, kUnlimited), D(kOverloaded, true, 1),
      A(3, true, 1), A(4, false, 1), A(5, false, 1), A(6, false, 1), D(kAnswered, false, 2, {4, 5}),
      D(kAnswered, false, 2, {6})}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostLimitTest : public testing::TestWithParam<Case> {};

TEST_P(HostLimitTest, Steps) {
  HostLimit limit;
  Recorder recorder;
  std::deque<Recorder::Waiter> waiters;
  const auto& steps = GetParam().steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    if (s.op == 'a') {
      EXPECT_EQ(limit.Admit("h:80", waiters.emplace_back(recorder, s.id)), s.result);
    } else {
      EXPECT_EQ(limit.Done("h:80", s.outcome), s.result);
    }
    EXPECT_EQ(limit.Limit("h:80"), s.limit);
    EXPECT_EQ(recorder.Take(), s.admitted);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostLimitTest, testing::ValuesIn(kCases), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST(HostLimitHostsTest, EachHostHasItsOwnLimit) {
  HostLimit limit;
  Recorder recorder;
  Recorder::Waiter w1(recorder, 1), w2(recorder, 2), w3(recorder, 3), w4(recorder, 4);
  ASSERT_TRUE(limit.Admit("a:80", w1));
  ASSERT_TRUE(limit.Admit("a:80", w2));
  ASSERT_FALSE(limit.Done("a:80", kOverloaded));
  EXPECT_EQ(limit.Limit("a:80"), 1u);
  EXPECT_EQ(limit.Limit("b:80"), kUnlimited);
  EXPECT_FALSE(limit.Admit("a:80", w3));
  EXPECT_TRUE(limit.Admit("b:80", w4));
}

// The streams of an HTTP/2 connection share it: the server's stream limit bounds them.
TEST(HostLimitHostsTest, AMultiplexedHostIsUnlimitedAndLetsItsWaitersGo) {
  HostLimit limit;
  Recorder recorder;
  std::deque<Recorder::Waiter> w;
  for (int id = 1; id <= 5; ++id) w.emplace_back(recorder, id);
  ASSERT_TRUE(limit.Admit("h2:443", w[0]));
  ASSERT_TRUE(limit.Admit("h2:443", w[1]));
  ASSERT_FALSE(limit.Done("h2:443", kOverloaded));
  ASSERT_FALSE(limit.Admit("h2:443", w[2]));
  ASSERT_FALSE(limit.Admit("h2:443", w[3]));
  limit.Multiplexed("h2:443");
  EXPECT_EQ(recorder.Take(), (std::vector<int>{3, 4}));
  EXPECT_EQ(limit.Limit("h2:443"), kUnlimited);
  EXPECT_FALSE(limit.Done("h2:443", kOverloaded));
  EXPECT_EQ(limit.Limit("h2:443"), kUnlimited) << "an overload does not drop it";
  EXPECT_TRUE(limit.Admit("h2:443", w[4]));
}

// A new connection left unanswered means overload only while the host answers others.
TEST(HostLimitHostsTest, AnsweringNeedsAnAnswerBeforeAndAnotherRequestInFlight) {
  HostLimit limit;
  Recorder recorder;
  Recorder::Waiter w1(recorder, 1), w2(recorder, 2), w3(recorder, 3);
  EXPECT_FALSE(limit.Answering("h:80"));
  ASSERT_TRUE(limit.Admit("h:80", w1));
  ASSERT_TRUE(limit.Admit("h:80", w2));
  EXPECT_FALSE(limit.Answering("h:80")) << "never answered: down or slow to connect";
  ASSERT_FALSE(limit.Done("h:80", kAnswered));
  EXPECT_FALSE(limit.Answering("h:80")) << "the caller's request alone";
  ASSERT_TRUE(limit.Admit("h:80", w3));
  EXPECT_TRUE(limit.Answering("h:80"));
}

using Clock = HostLimit::Clock;
using std::chrono::milliseconds;

// A request on a new connection is overdue once the host has answered another after
// it was sent, and it has waited past the host's answer timeout.
TEST(HostLimitAnswersTest, ARequestIsOverdueOnlyWhileItsHostAnswersOthers) {
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> answers;  // sent, first byte (ms), on reused connections
    int sent;
    int now;
    bool overdue;
  } cases[] = {
      {"no answer yet: the host may be slow or down", {}, 100, 100000, false},
      {"an answer only before it was sent", {{0, 10}}, 100, 100000, false},
      {"answered since, waited past the floor", {{0, 10}, {200, 210}}, 100, 601, true},
      {"answered since, within the floor", {{0, 10}, {200, 210}}, 100, 600, false},
      // Two answers of 1000 ms: SRTT 1000, RTTVAR 375, so 2500 ms.
      {"a slow host gets its answer time", {{0, 1000}, {1000, 2000}}, 1500, 4000, false},
      {"past a slow host's answer timeout", {{0, 1000}, {1000, 2000}}, 1500, 4001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostLimit limit;
    for (auto [sent, byte] : c.answers) limit.Answered("h:80", at(sent), at(byte), true);
    EXPECT_EQ(limit.AnswerOverdue("h:80", at(c.sent), at(c.now)), c.overdue);
    EXPECT_FALSE(limit.AnswerOverdue("other:80", at(c.sent), at(c.now))) << "each host has its own answers";
  }
}

// An answer whose first byte came before the request was sent, but which ended after
// it, left its connection idle since: that counts as the host answering.
TEST(HostLimitAnswersTest, AnAnswerEndedSinceCountsAsAnAnswer) {
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  HostLimit limit;
  Recorder recorder;
  Recorder::Waiter w1(recorder, 1);
  ASSERT_TRUE(limit.Admit("h:80", w1));
  limit.Answered("h:80", at(0), at(10), true);
  EXPECT_FALSE(limit.AnswerOverdue("h:80", at(100), at(5000)));
  limit.Ended("h:80", at(0), at(300), true);
  ASSERT_FALSE(limit.Done("h:80", kAnswered));
  EXPECT_FALSE(limit.AnswerOverdue("h:80", at(100), at(600)));
  EXPECT_TRUE(limit.AnswerOverdue("h:80", at(100), at(601)));
  EXPECT_FALSE(limit.AnswerOverdue("h:80", at(400), at(5000))) << "sent after that end";
  using Lateness = qv::pager::HostLimit::Lateness;
  EXPECT_EQ(limit.AnswerLateness("h:80", at(400), at(901)), Lateness::kLate) << "no answer since: only late";
  EXPECT_EQ(limit.AnswerLateness("h:80", at(400), at(900)), Lateness::kInTime);
  EXPECT_EQ(limit.AnswerLateness("h:80", at(100), at(601)), Lateness::kOverdue);
}

// On new connections only an answer to a request that went out no later than the
// waiting one says the server serves others ahead of it: one sent after it and
// answered first may be a fast page beside a slow one.
TEST(HostLimitAnswersTest, OnlyAnOlderConnectionsAnswerMakesOneOverdue) {
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  using Lateness = qv::pager::HostLimit::Lateness;
  struct Answer {
    int sent, at;
    bool reused;
  };
  struct Case {
    const char* name;
    std::vector<Answer> answers;  // in the order they came
    Lateness lateness;            // of a request sent at 100 ms, at 1000 ms
  } cases[] = {
      {"sent before it, answered since", {{50, 200, false}}, Lateness::kOverdue},
      {"sent at the same time", {{100, 200, false}}, Lateness::kOverdue},
      {"sent after it", {{150, 200, false}}, Lateness::kLate},
      {"sent after it, then one before it answered later", {{150, 200, false}, {50, 300, false}}, Lateness::kOverdue},
      {"sent before it, answered before it went out", {{0, 90, false}, {150, 200, false}}, Lateness::kLate},
      {"answered first, then one sent before it", {{50, 200, false}, {150, 300, false}}, Lateness::kOverdue},
      {"a reused connection, sent after it", {{150, 200, true}}, Lateness::kOverdue},
      {"a reused connection, answered before it went out", {{0, 90, true}}, Lateness::kLate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostLimit limit;
    for (const Answer& a : c.answers) limit.Ended("h:80", at(a.sent), at(a.at), a.reused);
    EXPECT_EQ(limit.AnswerLateness("h:80", at(100), at(1000)), c.lateness);
    EXPECT_EQ(limit.AnswerLateness("h:80", at(100), at(600)), Lateness::kInTime) << "within the floor";
  }
}

// Answers on new connections include the listen queue's wait being judged: once the
// host has answered on a reused connection, only those count.
TEST(HostLimitAnswersTest, AnswersOnReusedConnectionsGiveTheAnswerTime) {
  const Clock::time_point t0{};
  auto at = [&](int ms) { return t0 + milliseconds(ms); };
  HostLimit limit;
  limit.Answered("h:80", at(0), at(4000), false);  // waited in the listen queue
  EXPECT_FALSE(limit.AnswerOverdue("h:80", at(100), at(5000))) << "new connections alone: their time counts";
  limit.Answered("h:80", at(4000), at(4010), true);
  EXPECT_TRUE(limit.AnswerOverdue("h:80", at(100), at(5000)));
}

TEST(HostLimitAnswersTest, AMultiplexedHostIsNeverOverdue) {
  const Clock::time_point t0{};
  HostLimit limit;
  limit.Answered("h2:443", t0, t0 + milliseconds(10), true);
  limit.Answered("h2:443", t0 + milliseconds(200), t0 + milliseconds(210), true);
  ASSERT_TRUE(limit.AnswerOverdue("h2:443", t0 + milliseconds(100), t0 + milliseconds(5000)));
  limit.Multiplexed("h2:443");
  EXPECT_FALSE(limit.AnswerOverdue("h2:443", t0 + milliseconds(100), t0 + milliseconds(5000)));
}

// RFC 6298, section 2: the first measurement R gives SRTT = R and RTTVAR = R/2; each
// later one RTTVAR = 3/4 RTTVAR + 1/4 |SRTT - R| and SRTT = 7/8 SRTT + 1/8 R.
TEST(AnswerTimeTest, TimeoutIsTheSmoothedTimeAndFourVariationsAboveTheFloor) {
  struct Case {
    const char* name;
    std::vector<int> samples;  // ms
    int timeout;               // ms, with a floor of 500
  } cases[] = {
      {"no measurement: the floor", {}, 500},
      {"one of 1000: 1000 + 4 * 500", {1000}, 3000},
      {"two of 1000: 1000 + 4 * 375", {1000, 1000}, 2500},
      {"1000 then 200: SRTT 900, RTTVAR 575", {1000, 200}, 3200},
      {"fast answers stay at the floor", {10, 12, 9, 11}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerTime t;
    for (int ms : c.samples) t.Add(milliseconds(ms));
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(t.Timeout(milliseconds(500))).count(), c.timeout);
  }
}

// An answer that ends while more requests are in flight than the limit gives up its
// connection: idle, it would hold one of the server's few slots.
TEST(HostLimitHostsTest, AConnectionIsKeptOnlyWithinTheLimit) {
  HostLimit limit;
  Recorder recorder;
  std::deque<Recorder::Waiter> w;
  for (int id = 1; id <= 6; ++id) w.emplace_back(recorder, id);
  EXPECT_TRUE(limit.KeepConnection("h:80")) << "a host never seen";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(limit.Admit("h:80", w[i]));
  EXPECT_TRUE(limit.KeepConnection("h:80")) << "unlimited";
  ASSERT_TRUE(limit.Done("h:80", kOverdue));  // 5 in flight: the limit is 2, 4 left in flight
  EXPECT_FALSE(limit.KeepConnection("h:80"));
  ASSERT_FALSE(limit.Done("h:80", kAnswered));
  EXPECT_FALSE(limit.KeepConnection("h:80"));
  ASSERT_FALSE(limit.Done("h:80", kAnswered));
  EXPECT_TRUE(limit.KeepConnection("h:80")) << "2 in flight at a limit of 2";
  ASSERT_FALSE(limit.Admit("h:80", w[5]));
  EXPECT_TRUE(limit.KeepConnection("h:80")) << "the waiter takes it";
}

}  // namespace
}  // namespace qv::pager

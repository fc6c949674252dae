#include "pager/host_limit.h"

#include <gtest/gtest.h>

#include <cctype>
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

}  // namespace
}  // namespace qv::pager

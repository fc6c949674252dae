// The step after one try of a request, from the try's outcome and the tries before it.
#include "pager/limits/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "pager/limits/limits.h"

namespace qv::pager {
namespace {

using std::chrono::milliseconds;
using Kind = RetryStep::Kind;

// Outcomes as a try ends them.
TryOutcome Page() {
  TryOutcome o;
  o.answered = true;
  o.final_answer = true;
  return o;
}

TryOutcome Dropped(CURLcode code = CURLE_GOT_NOTHING) {
  TryOutcome o;
  o.code = code;
  return o;
}

TryOutcome Busy(milliseconds wait) {
  TryOutcome o = Page();
  o.busy_wait = wait;
  o.host_again = true;
  return o;
}

TryOutcome Overloaded() {
  TryOutcome o = Dropped(CURLE_COULDNT_CONNECT);
  o.host_again = true;
  return o;
}

template <typename F>
TryOutcome With(TryOutcome o, F change) {
  change(o);
  return o;
}

TryHistory History(int sends, int overloaded = 0, int busy = 0) { return TryHistory{sends, overloaded, busy}; }

struct Expected {
  Kind kind;
  TryHistory history;
  bool fresh = false;
  milliseconds wait{0};
  Failure cause = Failure::kTransfer;
  bool negotiate = false;
};

struct Case {
  const char* name;
  TryOutcome outcome;
  TryHistory history;
  Expected step;
};

TEST(RetryPolicyTest, TheStepAfterEachTry) {
  const Case cases[] = {
      // The answer stands.
      {"an answer is the page", Page(), History(1), {Kind::kDone, History(1)}},
      {"a redirect is done whatever happened to its body",
       With(Page(), [](auto& o) { o.redirect = true, o.code = CURLE_WRITE_ERROR, o.decode_error = true; }), History(1),
       {Kind::kDone, History(1)}},

      // Not processed: sent again, the last time on a connection of its own.
      {"unprocessed, the first send", Dropped(), History(1), {Kind::kResend, History(2)}},
      {"unprocessed, the third send goes fresh", Dropped(CURLE_RECV_ERROR), History(3), {Kind::kResend, History(4), true}},
      {"unprocessed, the fourth send is refused", Dropped(), History(4), {Kind::kFail, History(4)}},
      {"a GOAWAY's reset stream", Dropped(CURLE_PARTIAL_FILE), History(1), {Kind::kResend, History(2)}},
      {"curl's own failed retry on a connection being set up", Dropped(CURLE_FAILED_INIT), History(2),
       {Kind::kResend, History(3)}},
      {"a byte of the answer came", With(Dropped(), [](auto& o) { o.answered = true; }), History(1),
       {Kind::kFail, History(1)}},
      {"our own abort", With(Dropped(CURLE_FAILED_INIT), [](auto& o) { o.abort = Abort::kStall; }), History(1),
       {Kind::kFail, History(1)}},
      {"a refused tunnel", With(Dropped(CURLE_RECV_ERROR), [](auto& o) { o.refused_tunnel = true; }), History(1),
       {Kind::kFail, History(1), false, milliseconds(0), Failure::kRefusedTunnel}},
      {"a connect that failed is not resent", Dropped(CURLE_COULDNT_CONNECT), History(1), {Kind::kFail, History(1)}},

      // The host limit's resends.
      {"overloaded: at once, beside the sends", Overloaded(), History(2, 5), {Kind::kResend, History(2, 6)}},
      {"overloaded, the last send stays fresh", Overloaded(), History(4, 0), {Kind::kResend, History(4, 1), true}},
      {"overloaded, the 16th resend", Overloaded(), History(1, kOverloadedResends - 1),
       {Kind::kResend, History(1, kOverloadedResends)}},
      {"overloaded past its resends, then unprocessed", Dropped(), History(1, kOverloadedResends),
       {Kind::kResend, History(2, kOverloadedResends)}},
      {"overloaded past its resends fails as curl said", Overloaded(), History(1, kOverloadedResends),
       {Kind::kFail, History(1, kOverloadedResends)}},
      {"overdue and unprocessed: the host's resend, not a send",
       With(Overloaded(), [](auto& o) { o.code = CURLE_GOT_NOTHING, o.abort = Abort::kAnswerOverdue; }), History(3),
       {Kind::kResend, History(3, 1)}},
      {"an overdue answer past its resends fails",
       With(Dropped(CURLE_ABORTED_BY_CALLBACK), [](auto& o) { o.abort = Abort::kAnswerOverdue; }),
       History(1, kOverloadedResends), {Kind::kFail, History(1, kOverloadedResends)}},

      // Busy answers.
      {"busy: after its wait", Busy(milliseconds(250)), History(1), {Kind::kWait, History(1, 0, 1), false, milliseconds(250)}},
      {"busy, the third resend", Busy(milliseconds(1000)), History(1, 0, kBusyResends - 1),
       {Kind::kWait, History(1, 0, kBusyResends), false, milliseconds(1000)}},
      {"busy past its resends: the answer is the page", Page(), History(1, 0, kBusyResends),
       {Kind::kDone, History(1, 0, kBusyResends)}},
      {"busy on the fresh send", Busy(milliseconds(0)), History(4, 2, 0), {Kind::kWait, History(4, 2, 1), true}},
      {"a busy answer the host limit does not resend is the page",
       With(Busy(milliseconds(250)), [](auto& o) { o.host_again = false; }), History(1), {Kind::kDone, History(1)}},

      // Negotiate: the request once more, answered in it.
      {"the proxy asks for Negotiate", With(Page(), [](auto& o) { o.negotiate_asked = true; }), History(2),
       {Kind::kResend, History(2), false, milliseconds(0), Failure::kTransfer, true}},
      {"unprocessed comes before Negotiate", With(Dropped(), [](auto& o) { o.negotiate_asked = true; }), History(1),
       {Kind::kResend, History(2)}},

      // Failures, the first that holds.
      {"an unknowable body length", With(Dropped(CURLE_WRITE_ERROR), [](auto& o) { o.framing_error = true; }),
       History(1), {Kind::kFail, History(1), false, milliseconds(0), Failure::kFraming}},
      {"a damaged body", With(Page(), [](auto& o) { o.code = CURLE_WRITE_ERROR, o.decode_error = true, o.trailer_error = true; }),
       History(1), {Kind::kFail, History(1), false, milliseconds(0), Failure::kDecode}},
      {"trailers over the limit", With(Page(), [](auto& o) { o.code = CURLE_WRITE_ERROR, o.trailer_error = true; }),
       History(1), {Kind::kFail, History(1), false, milliseconds(0), Failure::kTrailer}},
      {"an abort while the body came", With(Page(), [](auto& o) { o.abort = Abort::kTotalTimeout; }), History(1),
       {Kind::kFail, History(1), false, milliseconds(0), Failure::kTransfer}},
      {"an unasked protocol switch", With(Page(), [](auto& o) { o.final_answer = false, o.switched_protocols = true; }),
       History(1), {Kind::kFail, History(1), false, milliseconds(0), Failure::kSwitchedProtocols}},
      {"no status line", With(Page(), [](auto& o) { o.final_answer = false; }), History(1),
       {Kind::kFail, History(1), false, milliseconds(0), Failure::kNoStatusLine}},
      {"a body cut short", With(Page(), [](auto& o) { o.cut_short = true, o.coding_error = true; }), History(1),
       {Kind::kFail, History(1), false, milliseconds(0), Failure::kCutShort}},
      {"a body ended inside a gzip member", With(Page(), [](auto& o) { o.coding_error = true; }), History(1),
       {Kind::kFail, History(1), false, milliseconds(0), Failure::kCoding}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RetryStep step = NextStep(c.outcome, c.history);
    EXPECT_EQ(step.kind, c.step.kind);
    EXPECT_EQ(step.history.sends, c.step.history.sends);
    EXPECT_EQ(step.history.overloaded, c.step.history.overloaded);
    EXPECT_EQ(step.history.busy, c.step.history.busy);
    if (step.kind == Kind::kResend || step.kind == Kind::kWait) {
      EXPECT_EQ(step.fresh, c.step.fresh);
      EXPECT_EQ(step.negotiate, c.step.negotiate);
    }
    if (step.kind == Kind::kWait) {
      EXPECT_EQ(step.wait, c.step.wait);
    }
    if (step.kind == Kind::kFail) {
      EXPECT_EQ(step.cause, c.step.cause);
    }
  }
}

// The questions a try asks of its history before it ends.
TEST(RetryPolicyTest, WhatATryMayDoFollowsItsHistory) {
  EXPECT_FALSE(FreshConnection(History(1)));
  EXPECT_FALSE(FreshConnection(History(kSends - 1, kOverloadedResends)));
  EXPECT_TRUE(FreshConnection(History(kSends)));
  EXPECT_TRUE(MayEndOverdue(History(kSends, kOverloadedResends - 1)));
  EXPECT_FALSE(MayEndOverdue(History(1, kOverloadedResends)));
  EXPECT_TRUE(BusyResendOpen(History(1, 0, kBusyResends - 1)));
  EXPECT_FALSE(BusyResendOpen(History(1, 0, kBusyResends)));
}

// A request dropped every time goes kSends times, the last on a fresh connection; one
// its overloaded host keeps asking for goes kOverloadedResends more.
TEST(RetryPolicyTest, ARunOfTriesEndsAtItsCaps) {
  struct Run {
    const char* name;
    TryOutcome outcome;
    int tries;
    int fresh_tries;
  } runs[] = {
      {"dropped every time", Dropped(), kSends, 1},
      {"overloaded every time, then dropped", Overloaded(), kOverloadedResends + kSends, 1},
      {"busy every time", Busy(milliseconds(250)), kBusyResends + 1, 0},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.name);
    TryHistory history;
    bool fresh = FreshConnection(history);
    int tries = 0, fresh_tries = 0;
    for (;;) {
      ++tries;
      if (fresh) ++fresh_tries;
      // An overloaded host past its resends no longer asks: the try is then dropped.
      TryOutcome outcome = r.outcome;
      if (r.outcome.host_again && !r.outcome.busy_wait && !MayEndOverdue(history)) outcome = Dropped();
      if (r.outcome.busy_wait && !BusyResendOpen(history)) outcome = Page();
      RetryStep step = NextStep(outcome, history);
      if (step.kind != Kind::kResend && step.kind != Kind::kWait) break;
      history = step.history;
      fresh = step.fresh;
      ASSERT_LT(tries, 100);
    }
    EXPECT_EQ(tries, r.tries);
    EXPECT_EQ(fresh_tries, r.fresh_tries);
  }
}

}  // namespace
}  // namespace qv::pager

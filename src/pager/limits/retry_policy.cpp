#include "pager/limits/retry_policy.h"

#include "pager/limits/limits.h"

namespace qv::pager {
namespace {

RetryStep Again(RetryStep::Kind kind, const TryHistory& next) {
  RetryStep step;
  step.kind = kind;
  step.history = next;
  step.fresh = FreshConnection(next);
  return step;
}

RetryStep Fail(Failure cause, const TryHistory& history) {
  RetryStep step;
  step.kind = RetryStep::Kind::kFail;
  step.cause = cause;
  step.history = history;
  return step;
}

// Rule 4: the try's end is the result.
RetryStep Ending(const TryOutcome& o, const TryHistory& history) {
  if (o.framing_error) return Fail(Failure::kFraming, history);
  // Whatever happened to its body, a redirect's headers are all that counts.
  if (o.final_answer && o.redirect) return RetryStep{.history = history};
  if (o.code != CURLE_OK || o.abort != Abort::kNone) {
    if (o.decode_error) return Fail(Failure::kDecode, history);
    if (o.trailer_error) return Fail(Failure::kTrailer, history);
    if (o.refused_tunnel) return Fail(Failure::kRefusedTunnel, history);
    return Fail(Failure::kTransfer, history);
  }
  if (!o.final_answer) return Fail(o.switched_protocols ? Failure::kSwitchedProtocols : Failure::kNoStatusLine, history);
  // The same cause as a body shorter than its Content-Length: the connection ended
  // before the body's end was known.
  if (o.cut_short) return Fail(Failure::kCutShort, history);
  if (o.coding_error) return Fail(Failure::kCoding, history);
  return RetryStep{.history = history};
}

}  // namespace

bool BusyResendOpen(const TryHistory& history) { return history.busy < kBusyResends; }

bool MayEndOverdue(const TryHistory& history) { return history.overloaded < kOverloadedResends; }

bool FreshConnection(const TryHistory& history) { return history.sends == kSends; }

bool Unprocessed(const TryOutcome& o) {
  if (o.answered || o.abort != Abort::kNone || o.framing_error || o.decode_error) return false;
  if (o.refused_tunnel) return false;
  switch (o.code) {
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:  // a stream reset by the server's GOAWAY
      return true;
    case CURLE_FAILED_INIT:
      // Our own failures say why in `abort`. curl's: a request it retried by itself
      // went out on a connection still being set up, and nothing was sent (see
      // ConnectionGate); sent again, it waits at the gate.
      return true;
    default:
      return false;
  }
}

RetryStep NextStep(const TryOutcome& outcome, const TryHistory& history) {
  TryHistory next = history;
  if (outcome.host_again) {
    // A busy answer past its resends counts as the host's answer alone.
    if (outcome.busy_wait && BusyResendOpen(history)) {
      ++next.busy;  // answered: not a send of what was not processed
      RetryStep step = Again(RetryStep::Kind::kWait, next);
      step.wait = *outcome.busy_wait;
      return step;
    }
    if (MayEndOverdue(history)) {
      // Not processed: the host's lowered limit, not the send count, bounds it.
      ++next.overloaded;
      return Again(RetryStep::Kind::kResend, next);
    }
  }
  if (history.sends < kSends && Unprocessed(outcome)) {
    ++next.sends;
    return Again(RetryStep::Kind::kResend, next);
  }
  if (outcome.negotiate_asked) {
    // Not a resend: the request answered in another scheme.
    RetryStep step = Again(RetryStep::Kind::kResend, next);
    step.negotiate = true;
    return step;
  }
  return Ending(outcome, history);
}

}  // namespace qv::pager

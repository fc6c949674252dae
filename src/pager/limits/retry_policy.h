#pragma once
// What comes after one try of a request: the answer stands, the request goes again
// (at once, or after a wait for its host), or it fails. One pure function of the try's
// outcome and the tries before it, so the retry rules read in one place.
#include <curl/curl.h>

#include <chrono>
#include <optional>

#include "pager/answer/abort.h"

namespace qv::pager {

// What one try came to, as the request's transfer saw it.
struct TryOutcome {
  CURLcode code = CURLE_OK;   // what curl said
  Abort abort = Abort::kNone;  // why the network thread ended it, if it did
  bool answered = false;       // a byte of the answer came
  bool framing_error = false;  // the final answer's body length cannot be known
  bool decode_error = false;   // a damaged gzip stream, or a body over a limit
  bool trailer_error = false;  // trailers over a limit
  bool refused_tunnel = false;  // the proxy answered CONNECT with other than 2xx
  bool final_answer = false;   // a final answer's headers are all there
  bool redirect = false;       // and it leads to another request (IsRedirect)
  bool switched_protocols = false;  // no final answer, but a complete 101
  bool cut_short = false;      // the body ended without a sign that it was whole
  bool coding_error = false;   // the body ended inside a gzip member
  // The wait the answer asks for as it says its host is overloaded (BusyWait), when
  // a resend for that was still open (BusyResendOpen).
  std::optional<std::chrono::milliseconds> busy_wait;
  bool host_again = false;      // its host limit asks for it again (HostLimit::Done)
  // The proxy asked for Negotiate, which we speak and have not answered in yet.
  bool negotiate_asked = false;
};

// The tries of one request so far.
struct TryHistory {
  int sends = 1;       // sends counted against requests not processed, this one included
  int overloaded = 0;  // resends for the host limit, busy answers aside
  int busy = 0;        // resends after a busy answer
};

// Why a request fails: each names the error text Exchange gives.
enum class Failure {
  kFraming,            // the body's length cannot be known
  kDecode,             // the body's coding failed, or it went over a limit
  kTrailer,            // its trailers went over a limit
  kRefusedTunnel,      // the proxy's status line
  kTransfer,           // curl's or the network thread's end (FailureCause)
  kSwitchedProtocols,  // an unasked 101
  kNoStatusLine,
  kCutShort,           // "unexpected EOF"
  kCoding,             // the body ended inside a gzip member
};

struct RetryStep {
  enum class Kind {
    kDone,     // the answer is the result
    kResend,   // the request goes again
    kWait,     // it goes again after `wait`: its host said it is overloaded
    kFail,     // it fails with `cause`
  };
  Kind kind = Kind::kDone;
  // With kResend and kWait: on a connection of its own, not one kept from before;
  // and answered in Negotiate from now on.
  bool fresh = false;
  bool negotiate = false;
  std::chrono::milliseconds wait{0};
  Failure cause = Failure::kTransfer;
  TryHistory history;  // the tries so far, counting the next one
};

// Whether a try of a request with `history` may still be resent after a busy answer:
// only then does its busy answer count as such (BusyWait).
bool BusyResendOpen(const TryHistory& history);

// Whether a try of a request with `history` may be ended as overdue at its host limit
// (HostLimit::AnswerOverdue): only while it could still be sent again.
bool MayEndOverdue(const TryHistory& history);

// Whether the try after `history` goes on a connection of its own: the last of the
// sends of a request that was not processed.
bool FreshConnection(const TryHistory& history);

// The step after a try that ended with `outcome`, the tries before it in `history`.
//  1. The host limit asks for it again: after the answer's wait when it said its host
//     is overloaded, up to kBusyResends times; otherwise at once, up to
//     kOverloadedResends times. Neither counts as a send of what was not processed.
//  2. Not processed (RFC 9110, section 9.2.2; RFC 9113, section 8.7): sent again
//     while it has had fewer than kSends sends, the last on a fresh connection.
//  3. The proxy asked for Negotiate: sent again, answered in it.
//  4. Otherwise the try's end is the result: the first failure that holds, in order,
//     or the answer. A redirect's headers are all that count.
RetryStep NextStep(const TryOutcome& outcome, const TryHistory& history);

// RFC 9113, section 8.7, and RFC 9110, section 9.2.2: whether the request of a try
// that ended with `outcome` was not processed and may be sent again: its connection
// ended before any byte of its answer arrived (a GOAWAY above its stream,
// REFUSED_STREAM, a reused connection closed or reset).
bool Unprocessed(const TryOutcome& outcome);

}  // namespace qv::pager

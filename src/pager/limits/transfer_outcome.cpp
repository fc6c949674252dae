/*
 * Turns a transfer's end into the outcome HostLimit::Done takes, with an answered byte outranking
 * the overdue flags and those outranking curl's code; kBusy is never returned here.
 */
#include "pager/limits/transfer_outcome.h"

#include <cerrno>

namespace qv::pager {

HostLimit::Outcome TransferOutcome(const TransferEnd& end) {
  using Outcome = HostLimit::Outcome;
  if (end.answered) return Outcome::kAnswered;
  if (end.connect_overdue || end.answer_overdue) return Outcome::kOverdue;
  switch (end.code) {
    case CURLE_COULDNT_CONNECT:
      return end.os_errno == ECONNREFUSED ? Outcome::kOverloaded : Outcome::kOther;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // A reused connection may be reset merely for having sat idle, so only a new one counts as
      // overload.
      return end.new_connection && (end.os_errno == ECONNRESET || end.os_errno == EPIPE) ? Outcome::kOverloaded
                                                                                         : Outcome::kOther;
    case CURLE_GOT_NOTHING:
      return end.new_connection ? Outcome::kOverloaded : Outcome::kOther;
    default:
      return Outcome::kOther;
  }
}

}  // namespace qv::pager

#pragma once
// What a transfer's end says of its host's load, for HostLimit.
#include <curl/curl.h>

#include "pager/limits/host_limit.h"

namespace qv::pager {

struct TransferEnd {
  CURLcode code = CURLE_OK;
  long os_errno = 0;               // CURLINFO_OS_ERRNO: the system's error of the connect or the socket
  bool answered = false;           // a byte of the answer came
  bool new_connection = false;     // the request went on a connection made for it
  bool connect_overdue = false;    // ended as its new connection stayed unanswered past the short bound
  bool answer_overdue = false;     // ended as its request on a new connection got no answer in time
};

// kOverloaded when the request was not processed because the host could not take
// another connection: it refused one (a full listen queue answers RST where the
// system aborts on overflow), or reset or closed a new one before any byte of an
// answer (the server accepted and dropped it); kOverdue when it left a new one unmade
// (a full listen queue drops the SYN), or its request on a new one unanswered while
// the host answered others (the server serves a few connections and leaves the rest
// in its listen queue). kAnswered once any byte of an answer came;
// kOther otherwise.
HostLimit::Outcome TransferOutcome(const TransferEnd& end);

}  // namespace qv::pager

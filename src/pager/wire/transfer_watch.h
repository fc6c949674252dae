#pragma once
#include <chrono>
#include <string>

#include "pager/answer/abort.h"

namespace qv::pager {

class NetworkThread;

// What the network thread and the transfer's callbacks share about one transfer.
// Touched only on the network thread while the transfer runs.
struct TransferWatch {
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_byte;  // callbacks set it on every byte
  std::chrono::steady_clock::time_point tls_start;  // when a TLS handshake began
  // When the whole fetch, redirects included, must have ended; none when unset.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool https = false;
  // Whether curl has used a socket for the transfer: until then it waits for a
  // connection under the connection cap, and no limit runs.
  bool opened = false;
  // The name the TLS server's certificate must carry, checked inside the handshake;
  // empty to leave it to curl's own check after the handshake.
  std::string tls_name;
  Abort abort = Abort::kNone;
  std::string failed_call;  // "curl_multi_socket_action: ...", with kCallFailed
  bool paused = false;  // waits for room in the answer budget; no stall meanwhile
  // Where a multiplexed transfer's connection leads (proxy and origin); empty for one
  // that cannot multiplex. See ConnectionGate.
  std::string origin;
  bool opening = false;  // began a connection that is not yet ready
  // Between a new connection's socket and the request sent on it: an answer that
  // starts then is a proxy's answer to CONNECT (curl may open several, retrying).
  bool connecting = false;
  NetworkThread* thread = nullptr;  // the network thread running the transfer
  // Its connection runs TLS inside the TLS of an https proxy (see NetworkThread).
  bool nested_tls = false;
  // The key of the transfer's host limit (see HostLimit), and whether its new
  // connection was ended as overdue there.
  std::string host;
  bool connect_overdue = false;
  // The transfer opened a connection of its own; a byte of its answer came (not a
  // tunnel's CONNECT answer); its connection speaks HTTP/2.
  bool new_connection = false;
  bool answered = false;
  bool multiplexed = false;
  // It may be ended when its answer is overdue (HostLimit::AnswerOverdue), as it may
  // still be sent again; and whether it was.
  bool may_end_overdue = false;
  bool answer_overdue = false;
  // We asked curl to close its connection at its end (HostLimit::KeepConnection);
  // whether curl kept it for another request.
  bool reuse_forbidden = false;
  bool connection_kept = false;
};

}  // namespace qv::pager

#pragma once
// Why the network thread ended a transfer that curl itself would have let run.
// kCallFailed: a curl or epoll call failed; `failed_call` names it.
// kAnswerOverdue: a new connection's request got no byte of its answer while its host
// answered others (HostLimit::AnswerOverdue); it is sent again.
namespace qv::pager {

enum class Abort { kNone, kConnectTimeout, kTlsTimeout, kStall, kTotalTimeout, kCallFailed, kAnswerOverdue };

}  // namespace qv::pager

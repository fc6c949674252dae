#include "pager/limits/transfer_outcome.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qv::pager {
namespace {

using Outcome = HostLimit::Outcome;

struct Case {
  const char* name;
  TransferEnd end;
  Outcome want;
};

// TransferEnd: code, os_errno, answered, new_connection, connect_overdue.
const Case kCases[] = {
    {"answered", {CURLE_OK, 0, true, true, false}, Outcome::kAnswered},
    {"answered then broken off", {CURLE_RECV_ERROR, ECONNRESET, true, true, false}, Outcome::kAnswered},
    {"connection refused", {CURLE_COULDNT_CONNECT, ECONNREFUSED, false, false, false}, Outcome::kOverloaded},
    {"no route to host", {CURLE_COULDNT_CONNECT, EHOSTUNREACH, false, false, false}, Outcome::kOther},
    {"new connection reset before the answer", {CURLE_RECV_ERROR, ECONNRESET, false, true, false},
     Outcome::kOverloaded},
    {"new connection reset while sending", {CURLE_SEND_ERROR, EPIPE, false, true, false}, Outcome::kOverloaded},
    {"reused connection reset: the server closed an idle one",
     {CURLE_RECV_ERROR, ECONNRESET, false, false, false}, Outcome::kOther},
    {"new connection closed with nothing", {CURLE_GOT_NOTHING, 0, false, true, false}, Outcome::kOverloaded},
    {"reused connection closed with nothing", {CURLE_GOT_NOTHING, 0, false, false, false}, Outcome::kOther},
    {"new connection left unmade past the short bound", {CURLE_OPERATION_TIMEDOUT, 0, false, false, true},
     Outcome::kOverdue},
    {"connect over its own time limit", {CURLE_OPERATION_TIMEDOUT, 0, false, false, false}, Outcome::kOther},
    {"name that does not resolve", {CURLE_COULDNT_RESOLVE_HOST, 0, false, false, false}, Outcome::kOther},
    {"receive error of another kind", {CURLE_RECV_ERROR, ETIMEDOUT, false, true, false}, Outcome::kOther},
    {"TLS failure", {CURLE_SSL_CONNECT_ERROR, 0, false, true, false}, Outcome::kOther},
};

TEST(TransferOutcomeTest, Cases) {
  for (const Case& c : kCases) EXPECT_EQ(TransferOutcome(c.end), c.want) << c.name;
}

}  // namespace
}  // namespace qv::pager

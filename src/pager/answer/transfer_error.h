#pragma once
// The causes a user reads when a transfer fails, made from what curl reports.
#include <curl/curl.h>

#include <chrono>
#include <string>
#include <string_view>

#include "pager/answer/abort.h"
#include "pager/limits/limits.h"  // kHeaderLineLimit, kHeaderBlockLimit, kTrailerLineLimit

namespace qv::pager {

struct TransferFailure {
  CURLcode code = CURLE_OK;
  std::string curl_message;  // curl's error buffer; may be empty
  Abort abort = Abort::kNone;
  std::string failed_call;  // with Abort::kCallFailed
  bool reading_body = false;  // the final answer's headers had all arrived
  bool via_proxy = false;
  std::string host;        // the host connected to (the proxy's, through one), ASCII
  std::string port;        // its port, the scheme's default filled in
  std::chrono::seconds stall_limit{};
  std::chrono::seconds total_limit{};
};

// `message` without libcurl's connection ids ("[CONN-1-0] "), which mean nothing to
// a user.
std::string WithoutConnectionIds(std::string_view message);

// "host:port", the host in brackets when it is an IPv6 address; the host alone when
// `port` is empty.
std::string JoinHostPort(std::string_view host, std::string_view port);

// The cause of `failure`: "dial tcp: lookup example.com: no such host",
// "unexpected EOF", ... `easy` gives the addresses and the system's error.
std::string FailureCause(CURL* easy, const TransferFailure& failure);

}  // namespace qv::pager

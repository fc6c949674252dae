#include "pager/answer/transfer_error.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "pager/answer/trailers.h"

namespace qv::pager {

static_assert(kHeaderLineLimit == CURL_MAX_HTTP_HEADER, "libcurl's own limit on a header line");

namespace {

// The system's reason for `err` in lower case: "connection refused".
std::string SystemReason(long err) { return AsciiLower(std::strerror(static_cast<int>(err))); }

std::string InfoText(CURL* easy, CURLINFO info) {
  char* text = nullptr;
  if (curl_easy_getinfo(easy, info, &text) != CURLE_OK || text == nullptr) return {};
  return text;
}

long InfoLong(CURL* easy, CURLINFO info) {
  long value = 0;
  if (curl_easy_getinfo(easy, info, &value) != CURLE_OK) return 0;
  return value;
}

// "1.2.3.4:80" of the peer curl last tried, else the host and port asked for.
std::string PeerAddress(CURL* easy, const TransferFailure& f) {
  std::string ip = InfoText(easy, CURLINFO_PRIMARY_IP);
  long port = InfoLong(easy, CURLINFO_PRIMARY_PORT);
  if (ip.empty()) return JoinHostPort(f.host, f.port);
  return JoinHostPort(ip, port > 0 ? std::to_string(port) : f.port);
}

// "read tcp 127.0.0.1:5000->127.0.0.1:80" when curl knows both ends.
std::string ReadOperation(CURL* easy, const char* verb) {
  std::string local = InfoText(easy, CURLINFO_LOCAL_IP);
  std::string peer = InfoText(easy, CURLINFO_PRIMARY_IP);
  if (local.empty() || peer.empty()) return verb;
  return std::string(verb) + " tcp " + JoinHostPort(local, std::to_string(InfoLong(easy, CURLINFO_LOCAL_PORT))) +
         "->" + JoinHostPort(peer, std::to_string(InfoLong(easy, CURLINFO_PRIMARY_PORT))) + ": " + verb;
}

std::string WithoutPrefix(std::string_view s, std::string_view prefix) {
  if (s.starts_with(prefix)) s.remove_prefix(prefix.size());
  return std::string(s);
}

// curl's message; FailureCause has taken its connection ids out already.
std::string CurlMessage(const TransferFailure& f) {
  if (f.curl_message.empty()) return curl_easy_strerror(f.code);
  return f.curl_message;
}

// The failures of opening the connection, named as a dial of the host (or proxy).
std::string DialCause(CURL* easy, const TransferFailure& f) {
  std::string prefix = f.via_proxy ? "proxyconnect tcp: " : "";
  switch (f.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return prefix + "dial tcp: lookup " + f.host + ": no such host";
    case CURLE_COULDNT_CONNECT: {
      long err = InfoLong(easy, CURLINFO_OS_ERRNO);
      std::string reason = err != 0 ? SystemReason(err) : CurlMessage(f);
      return prefix + "dial tcp " + PeerAddress(easy, f) + ": connect: " + reason;
    }
    default: {  // a connection over its time limit
      curl_off_t looked_up = 0;
      curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &looked_up);
      if (looked_up == 0) return prefix + "dial tcp: lookup " + f.host + ": i/o timeout";
      return prefix + "dial tcp " + PeerAddress(easy, f) + ": i/o timeout";
    }
  }
}

// curl refuses an answer's header block past its fixed limits. Past the line limit it
// says no more than "Out of memory"; an answer being read is what met it then.
std::optional<std::string> HeaderLimitCause(CURL* easy, const TransferFailure& f) {
  if (f.curl_message.starts_with("Too large response headers")) {
    return "response headers over the client's limit of " + std::to_string(kHeaderBlockLimit) + " bytes";
  }
  curl_off_t sent_us = 0;  // 0 until the request was on its way
  if (f.code == CURLE_OUT_OF_MEMORY && curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &sent_us) == CURLE_OK &&
      sent_us > 0) {
    return "response header line over the client's limit of " + std::to_string(kHeaderLineLimit) + " bytes";
  }
  return std::nullopt;
}

}  // namespace

std::string WithoutConnectionIds(std::string_view message) {
  std::string out;
  for (size_t i = 0; i < message.size();) {
    size_t close = message.find(']', i);
    if (message.substr(i).starts_with("[CONN-") && close != std::string_view::npos) {
      i = close + 1;
      if (i < message.size() && message[i] == ' ') ++i;
      continue;
    }
    out += message[i++];
  }
  return out;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
  std::string out;
  bool v6 = host.find(':') != std::string_view::npos;
  if (v6) out += '[';
  out += host;
  if (v6) out += ']';
  if (!port.empty()) out.append(":").append(port);
  return out;
}

std::string FailureCause(CURL* easy, const TransferFailure& failure) {
  TransferFailure f = failure;
  f.curl_message = WithoutConnectionIds(failure.curl_message);
  std::string stalled = "no byte received for " + std::to_string(f.stall_limit.count()) + " seconds";
  switch (f.abort) {
    case Abort::kAnswerOverdue:
      // A transfer is ended so only while it may still be sent again: a last guard.
      return "timeout awaiting response headers: no answer while the host answered others";
    case Abort::kStall:
      return f.reading_body ? "timeout reading body: " + stalled
                            : "timeout awaiting response headers: " + stalled;
    case Abort::kTotalTimeout: {
      std::string over = "fetch not complete after " + std::to_string(f.total_limit.count()) + " seconds";
      return f.reading_body ? "timeout reading body: " + over : "timeout awaiting response headers: " + over;
    }
    case Abort::kTlsTimeout:
      return "TLS handshake timeout";
    case Abort::kConnectTimeout:
      return DialCause(easy, f);
    case Abort::kCallFailed:
      return f.failed_call;
    case Abort::kNone:
      break;
  }
  if (!f.reading_body) {
    if (auto cause = HeaderLimitCause(easy, f)) return *cause;
  }

  switch (f.code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return DialCause(easy, f);
    case CURLE_PARTIAL_FILE:
      return "unexpected EOF";
    case CURLE_GOT_NOTHING:
      return "EOF";
    case CURLE_RECV_ERROR:
      // What curl says of a trailer line over its limit.
      if (f.curl_message == "Out of memory in chunked-encoding") {
        return "response trailer line over the client's limit of " + std::to_string(kTrailerLineLimit) + " bytes";
      }
      [[fallthrough]];
    case CURLE_SEND_ERROR: {
      long err = InfoLong(easy, CURLINFO_OS_ERRNO);
      if (err == 0) return CurlMessage(f);
      return ReadOperation(easy, f.code == CURLE_RECV_ERROR ? "read" : "write") + ": " + SystemReason(err);
    }
    case CURLE_PEER_FAILED_VERIFICATION:
      return "tls: failed to verify certificate: " +
             WithoutPrefix(WithoutPrefix(CurlMessage(f), "SSL certificate problem: "), "SSL: ");
    case CURLE_SSL_CACERT_BADFILE:
      return "tls: cannot load the trusted roots: " + CurlMessage(f);
    case CURLE_SSL_CONNECT_ERROR: {
      std::string message = CurlMessage(f);
      // What OpenSSL says when the first bytes back read "HTTP/".
      if (message.find("wrong version number") != std::string::npos ||
          message.find("packet length too long") != std::string::npos) {
        return "http: server gave HTTP response to HTTPS client";
      }
      return "tls: handshake failure: " + message;
    }
    case CURLE_WEIRD_SERVER_REPLY:
      return "malformed HTTP response: " + CurlMessage(f);
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "http2: " + CurlMessage(f);
    default:
      return CurlMessage(f);
  }
}

}  // namespace qv::pager

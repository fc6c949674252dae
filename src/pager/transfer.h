#pragma once
// One try of a request: the state its easy handle's callbacks share while curl runs
// it on a network thread, reading the answer's head, framing and body as they come.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pager/answer/gzip.h"
#include "pager/answer/head_block.h"
#include "pager/answer/trailers.h"
#include "pager/answer/transfer_coding.h"
#include "pager/limits/answer_budget.h"
#include "pager/limits/host_limit.h"
#include "pager/wire/h2_stream_end.h"
#include "pager/wire/tls_closure.h"
#include "pager/wire/transfer_watch.h"

namespace qv::pager {

// Everything one transfer's callbacks touch; they run on the network thread.
class Transfer {
 public:
  using Clock = std::chrono::steady_clock;

  Transfer(CURL* easy, bool https, AnswerBudget& budget, HostLimit& hosts);
  ~Transfer() { budget_.Ended(this); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  TransferWatch watch;
  bool tunnel = false;  // a new connection opens with a proxy's answer to CONNECT
  unsigned long proxy_auth = 0;  // the CURLAUTH_ schemes libcurl may answer the proxy in
  curl_slist* proxy_basic = nullptr;  // the node of our own preemptive Basic field
  std::vector<HeadBlock> blocks;
  TrailerBudget trailers;
  std::optional<Error> framing_error;  // an answer whose body length cannot be known
  TransferCodings codings;             // of the final answer
  // Of its connection, when its body runs to the connection's end over TLS.
  std::shared_ptr<const TlsClosure> closure;
  StreamEnd stream_end;  // what an HTTP/2 answer's frames said of its end
  std::optional<Error> trailer_error;
  bool body_started = false;
  bool discarding = false;  // a redirect's body
  size_t discarded = 0;
  std::optional<GzipDecoder> transfer_gzip;  // gzip as a transfer coding, undone first
  std::optional<GzipDecoder> gzip;           // gzip as the content coding
  std::optional<Error> decode_error;  // a damaged gzip stream, or a body over a limit
  size_t raw = 0;                     // body bytes as received
  size_t unwrapped = 0;               // body bytes with the transfer coding undone
  std::string body;
  BudgetCharge charge;                // for the bytes of `body`
  curl_slist* user_agent = nullptr;  // the node to turn into the HTTP/2 token

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);

  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  // Called once the connection is ready and before the request is written (again
  // when curl retries on a fresh connection): the one moment at which the protocol
  // chosen in the TLS handshake is known and the request's fields can still change.
  static int OnConnected(void* self, char*, char*, int, int);

  CURL* easy() const { return easy_; }

  // The body ended without a sign that it was whole: over TLS, a body that runs to
  // the connection's end is complete only after close_notify (RFC 9112, section 9.8).
  // Over HTTP/2 only END_STREAM ends a response (RFC 9113, section 8.1), not a
  // RST_STREAM(NO_ERROR) after part of its body.
  bool CutShort() const;

  // The error of a body's coding that ended inside a gzip member, transfer coding first.
  std::optional<Error> CodingsEnded();

  // The last block if it holds a final answer's complete headers: a tunnel's CONNECT
  // answers and 1xx answers come before it and are never the final one.
  const HeadBlock* FinalAnswer() const;

  // The proxy's last answer to CONNECT when it refused the tunnel (any status but
  // 2xx, as libcurl takes it); null when there was none or it opened the tunnel.
  const HeadBlock* RefusedTunnel() const;

  // Whether the proxy's last 407 asked for Negotiate, and nothing of it was answered
  // (libcurl was not given Negotiate: see Exchange).
  bool NegotiateAsked() const;

  // From now on libcurl's own field answers the proxy: ours would be a second one.
  bool DropBasic();

  // The answer has ended: its connection is idle and may hold one of the host's few
  // slots.
  void Ended();

 private:
  bool LengthMet() const;
  static bool IsFinal(const HeadBlock& b) { return b.complete && !b.connect && b.status >= 200; }

  // Whether libcurl answers `b`, a complete 407, with the request once more: the
  // first 407 when it asks for a scheme past Basic (our Basic went out first), and
  // a later one only as a step of an NTLM or Negotiate handshake. A second Digest
  // challenge means the credentials were wrong, and libcurl gives up.
  bool Challenged(const HeadBlock& b) const;

  static bool SmallBody(const HeadBlock& b);

  // The first byte of the answer: its host's answer time is measured up to it.
  void Answering();

  // When its request went out; none for a transfer of no host limit, or not sent.
  std::optional<Clock::time_point> SentAt() const;

  // The final answer's headers are complete, and its connection can serve another
  // request once its body has come: not when its host is over its limit. curl reads
  // the option when the transfer ends; if it cannot be set, the connection stays.
  void AnswerHeadersDone();

  // False when the transfer must end here. curl hands over one line at a time: a
  // status line opens a block only where an answer can start (first, or after a
  // complete 1xx or CONNECT answer); inside a block every line is a field line, and
  // after the final answer's block every line is a trailer.
  bool HeaderLine(std::string_view line);

  // RFC 9112, section 6.3, and RFC 9110, section 8.6: Content-Length values that
  // are invalid or differ leave the answer malformed, whatever else frames its body
  // (curl reads the leading digits of one of them without a word). Transfer codings
  // are undone or refused. Only an answer that is not the final one is left alone.
  bool FramingValid(const HeadBlock& b);

  // False when the announced length is already over the limit.
  bool StartBody();

  bool BodyBytes(std::string_view bytes);

  bool Decode(GzipDecoder& decoder, std::string_view in, std::string& out);

  bool OverLimit(const char* what, size_t limit);

  bool NegotiatedHttp2() const;

  CURL* easy_;
  AnswerBudget& budget_;
  HostLimit& hosts_;
};

}  // namespace qv::pager

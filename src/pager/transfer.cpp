#include "pager/transfer.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/ascii.h"
#include "pager/answer/content_length.h"
#include "pager/answer/proxy_auth.h"
#include "pager/exchange.h"
#include "pager/limits/limits.h"
#include "pager/wire/network_thread.h"

namespace qv::pager {

Transfer::Transfer(CURL* easy, bool https, AnswerBudget& budget, HostLimit& hosts)
    : charge(&budget), easy_(easy), budget_(budget), hosts_(hosts) {
  watch.https = https;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  // A tunnel's CONNECT answer comes before the request is sent, and is not its answer.
  if (!t.tunnel || !t.watch.connecting) t.Answering();
  // Returning less than was given ends the transfer, and curl closes its connection.
  return t.HeaderLine(std::string_view(data, size * count)) ? size * count : 0;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  if (!t.body_started && !t.StartBody()) return 0;
  // curl keeps the bytes and hands them over again once the network thread resumes it.
  if (!t.discarding && !t.budget_.MayGrow(&t)) {
    t.watch.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t.watch.last_byte = Clock::now();
  t.Answering();
  return t.BodyBytes(std::string_view(data, size * count)) ? size * count : 0;
}

int Transfer::OnConnected(void* self, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(self);
  const bool http2 = t.NegotiatedHttp2();
  t.watch.multiplexed = http2;
  NetworkThread::ConnectionReady(t.watch, http2);
  t.watch.connecting = false;
  if (t.user_agent == nullptr) return CURL_PREREQFUNC_OK;
  std::string field = "User-Agent: " + std::string(http2 ? kUserAgentHttp2 : kUserAgentHttp1);
  if (field != t.user_agent->data) {
    char* copy = strdup(field.c_str());
    if (copy == nullptr) return CURL_PREREQFUNC_ABORT;
    std::free(t.user_agent->data);  // the list is ours; curl frees its nodes with free()
    t.user_agent->data = copy;
  }
  return CURL_PREREQFUNC_OK;
}

bool Transfer::CutShort() const {
  return (closure != nullptr && !closure->close_notify) || (StreamCut(stream_end) && !LengthMet());
}

// The body came to the length its answer gave. curl 7.88 may end an HTTP/2 transfer
// once that length has come, before the frame that carries END_STREAM is read: such
// a body is whole (RFC 9113, section 8.1.1: the DATA frames add up to it).
bool Transfer::LengthMet() const {
  curl_off_t announced = -1;  // curl's reading of the Content-Length FramingValid let through
  return curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced >= 0 &&
         static_cast<size_t>(announced) == raw;
}

std::optional<Error> Transfer::CodingsEnded() {
  for (auto* decoder : {&transfer_gzip, &gzip}) {
    if (*decoder) {
      if (auto err = (*decoder)->Finish()) return err;
    }
  }
  return std::nullopt;
}

const HeadBlock* Transfer::FinalAnswer() const {
  if (blocks.empty() || !IsFinal(blocks.back())) return nullptr;
  return &blocks.back();
}

const HeadBlock* Transfer::RefusedTunnel() const {
  for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
    if (b->connect) return b->complete && b->status / 100 != 2 ? &*b : nullptr;
  }
  return nullptr;
}

bool Transfer::NegotiateAsked() const {
  const HeadBlock* refusal = RefusedTunnel();
  const HeadBlock* answer = refusal != nullptr ? refusal : FinalAnswer();
  if (answer == nullptr || answer->status != 407) return false;
  if (std::any_of(blocks.begin(), blocks.end(), [](const HeadBlock& b) { return b.challenge; })) return false;
  return (ReadProxyChallenge(answer->Fields("Proxy-Authenticate")).offered & CURLAUTH_NEGOTIATE) != 0;
}

bool Transfer::DropBasic() {
  if (proxy_basic == nullptr) return true;
  char* blank = strdup("Proxy-Authorization:");  // a field without a value is not sent
  if (blank == nullptr) return false;
  std::free(proxy_basic->data);
  proxy_basic->data = blank;
  proxy_basic = nullptr;
  return true;
}

void Transfer::Ended() {
  if (auto sent = SentAt()) hosts_.Ended(watch.host, *sent, Clock::now(), !watch.new_connection);
}

bool Transfer::Challenged(const HeadBlock& b) const {
  if (proxy_auth == 0 || b.status != 407) return false;
  // libcurl reads a CONNECT answer's body a byte a system call before it sends
  // CONNECT again: only a challenge page of a known, small length is worth that.
  if (b.connect && !SmallBody(b)) return false;
  ProxyChallenge asked = ReadProxyChallenge(b.Fields("Proxy-Authenticate"));
  bool first = std::none_of(blocks.begin(), blocks.end(), [&](const HeadBlock& o) { return &o != &b && o.challenge; });
  return ((first ? asked.offered : asked.continued) & proxy_auth) != 0;
}

bool Transfer::SmallBody(const HeadBlock& b) {
  std::string length = b.Field("Content-Length");
  if (length.empty() || length.size() > 5 || !AllDigits(length)) return false;
  return std::stoul(length) <= kChallengeBodyLimit;
}

void Transfer::Answering() {
  if (watch.answered) return;
  watch.answered = true;
  if (auto sent = SentAt()) hosts_.Answered(watch.host, *sent, Clock::now(), !watch.new_connection);
}

std::optional<Transfer::Clock::time_point> Transfer::SentAt() const {
  curl_off_t pretransfer_us = 0;
  if (watch.host.empty() || curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us) != CURLE_OK ||
      pretransfer_us == 0) {
    return std::nullopt;
  }
  return watch.start + std::chrono::microseconds(pretransfer_us);
}

void Transfer::AnswerHeadersDone() {
  if (watch.host.empty() || hosts_.KeepConnection(watch.host)) return;
  watch.reuse_forbidden = curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
}

bool Transfer::HeaderLine(std::string_view line) {
  // libcurl answers a proxy's challenge with the request once more on the same
  // transfer, reading the 407's body for nothing: the next answer's status follows.
  const bool next_answer = !blocks.empty() && blocks.back().challenge && !body_started && line.starts_with("HTTP/");
  if (!blocks.empty() && IsFinal(blocks.back()) && !next_answer) {
    // Trailers say nothing of progress: an endless trailer section must not hold
    // the fetch past the stall limit.
    if (auto err = trailers.Add(line)) {
      trailer_error = std::move(err);
      return false;
    }
    return true;
  }
  watch.last_byte = Clock::now();
  if (blocks.empty() || blocks.back().complete) {
    if (!line.starts_with("HTTP/")) return true;  // no answer starts with anything else
    HeadBlock b;
    b.http1 = line.starts_with("HTTP/1.");
    b.connect = tunnel && watch.connecting;
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? "" : TrimOwsAndLineEnd(line.substr(space + 1));
    b.status_text = std::string(rest);
    b.status_line = std::string(TrimOwsAndLineEnd(line));
    b.status = std::atoi(std::string(rest.substr(0, 3)).c_str());
    blocks.push_back(std::move(b));
    return true;
  }
  HeadBlock& b = blocks.back();
  if (line == "\r\n" || line == "\n") {
    b.complete = true;
    b.challenge = Challenged(b);
    if (b.challenge && !DropBasic()) return false;
    // A refused tunnel's status alone decides: its body is not read (libcurl 7.88
    // reads it a byte a system call), unless libcurl answers its challenge.
    if (b.connect && b.status >= 200 && b.status / 100 != 2 && !b.challenge) return false;
    if (IsFinal(b) && !b.challenge) AnswerHeadersDone();
    return FramingValid(b);
  }
  std::string_view text = TrimOwsAndLineEnd(line);
  if (text.empty()) return true;
  if ((line[0] == ' ' || line[0] == '\t') && !b.fields.empty()) {
    // RFC 9112, section 5.2: an obs-fold is replaced by a blank before the value
    // is read, and the value is then taken without the OWS around it.
    auto& [name, value] = b.fields.back();
    value = std::string(TrimOws(value.append(" ").append(text)));
    b.folded.push_back(name);
    return true;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return true;
  b.fields.emplace_back(std::string(line.substr(0, colon)), std::string(TrimOwsAndLineEnd(line.substr(colon + 1))));
  return true;
}

bool Transfer::FramingValid(const HeadBlock& b) {
  if (!IsFinal(b)) return true;
  framing_error = ContentLengthError(b.Fields("Content-Length"));
  if (framing_error) return false;
  for (const std::string& name : b.folded) {
    // curl frames the body by the field's first line alone.
    if (HeadBlock::SameName(name, "Transfer-Encoding")) {
      framing_error = Error{"unsupported folded Transfer-Encoding field"};
      return false;
    }
  }
  auto codings_read = ReadTransferCodings(b.Fields("Transfer-Encoding"));
  if (!codings_read) {
    framing_error = codings_read.error();
    return false;
  }
  codings = *codings_read;
  // RFC 9112, section 6.3, rules 1 and 8, for a GET's answer; an HTTP/2 stream
  // has an end of its own. The SSL object is still there while curl reads the head.
  bool close_delimited = b.http1 && b.Fields("Content-Length").empty() && !codings.chunked && b.status != 204 &&
                         b.status != 304;
  if (close_delimited && watch.https) closure = ClosureOf(easy_);
  return true;
}

bool Transfer::StartBody() {
  body_started = true;
  const HeadBlock& answer = blocks.back();
  discarding = IsRedirect(answer.status, answer.Field("Location"));
  if (discarding) return true;
  // Exactly "gzip": any other coding reaches the caller as it came.
  if (answer.Field("Content-Encoding") == "gzip") gzip.emplace();
  if (codings.gzip) transfer_gzip.emplace();
  curl_off_t announced = -1;
  if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
      announced > static_cast<curl_off_t>(kMaxRawBody)) {
    return OverLimit("response body", kMaxRawBody);
  }
  return true;
}

bool Transfer::BodyBytes(std::string_view bytes) {
  if (discarding) {
    discarded += bytes.size();
    return discarded <= kRedirectBodyLimit;
  }
  // The raw limit also ends an endless run of empty gzip members, which decode to
  // nothing.
  raw += bytes.size();
  if (raw > kMaxRawBody) return OverLimit("response body", kMaxRawBody);
  std::string content;  // `bytes` with the transfer coding undone
  if (transfer_gzip) {
    if (!Decode(*transfer_gzip, bytes, content)) return false;
    unwrapped += content.size();
    if (unwrapped > kMaxDecodedBody) return OverLimit("decoded response body", kMaxDecodedBody);
    bytes = content;
  }
  if (!gzip) {
    body.append(bytes);
  } else if (!Decode(*gzip, bytes, body)) {
    return false;
  }
  if (body.size() > kMaxDecodedBody) return OverLimit("decoded response body", kMaxDecodedBody);
  charge.GrowTo(body.size());
  return true;
}

bool Transfer::Decode(GzipDecoder& decoder, std::string_view in, std::string& out) {
  if (auto err = decoder.Write(in, out)) {
    decode_error = std::move(err);
    return false;
  }
  return true;
}

bool Transfer::OverLimit(const char* what, size_t limit) {
  decode_error = Error{std::string(what) + " over the client's limit of " + std::to_string(limit) + " bytes"};
  return false;
}

bool Transfer::NegotiatedHttp2() const {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return false;
  }
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(info->internals), &protocol, &length);
  return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

}  // namespace qv::pager

#include "pager/exchange.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "base/quote.h"
#include "log/log.h"
#include "pager/answer/busy_answer.h"
#include "pager/answer/content_length.h"
#include "pager/answer/gzip.h"
#include "pager/answer/ows.h"
#include "pager/answer/proxy_auth.h"
#include "pager/answer/trailers.h"
#include "pager/answer/transfer_coding.h"
#include "pager/answer/transfer_error.h"
#include "pager/limits/host_admission.h"
#include "pager/limits/limits.h"
#include "pager/limits/retry_policy.h"
#include "pager/limits/transfer_outcome.h"
#include "pager/shared_client.h"
#include "pager/wire/easy_options.h"
#include "pager/wire/h2_stream_end.h"
#include "pager/wire/network_thread.h"
#include "pager/wire/tls_closure.h"

namespace qv::pager {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// One status line and its header fields, as they arrived.
struct Block {
  int status = 0;
  std::string status_text;  // "403 Forbidden"
  std::string status_line;  // "HTTP/1.1 403 Forbidden"
  bool http1 = false;       // HTTP/1.x, not HTTP/2
  bool connect = false;     // a proxy's answer to CONNECT
  bool challenge = false;   // a proxy's 407 that libcurl answers with the request once more
  std::vector<std::pair<std::string, std::string>> fields;  // unfolded
  std::vector<std::string> folded;  // names of the fields continued on more lines
  bool complete = false;

  static bool SameName(std::string_view key, std::string_view name) {
    return EqualsIgnoreCase(key, name);
  }

  // The first value of `name` (any case); empty when absent.
  std::string Field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
      if (SameName(key, name)) return value;
    }
    return {};
  }

  // Every value of `name` (any case), in order.
  std::vector<std::string> Fields(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields) {
      if (SameName(key, name)) values.push_back(value);
    }
    return values;
  }
};

// A header line's text without the OWS before it and the OWS and line end after it.
std::string_view TrimOwsAndLineEnd(std::string_view s) { return Trim(s, kOws, " \t\r\n"); }

std::string Base64(std::string_view in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string BasicCredentials(const Url& u) { return "Basic " + Base64(u.user + ":" + u.password); }

std::string DefaultPort(const std::string& scheme) { return scheme == "https" ? "443" : "80"; }

// The host name as it goes on the wire: letters outside ASCII in IDNA form.
Result<std::string> AsciiHostname(const Url& u) {
  auto ascii = HostToAscii(u.Hostname());
  if (!ascii) return Error{"invalid host name " + Quote(u.Hostname())};
  return std::move(*ascii);
}

// Everything one transfer's callbacks touch; they run on the network thread.
class Transfer {
 public:
  Transfer(CURL* easy, bool https, AnswerBudget& budget, HostLimit& hosts)
      : charge(&budget), easy_(easy), budget_(budget), hosts_(hosts) {
    watch.https = https;
  }
  ~Transfer() { budget_.Ended(this); }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  TransferWatch watch;
  bool tunnel = false;  // a new connection opens with a proxy's answer to CONNECT
  unsigned long proxy_auth = 0;  // the CURLAUTH_ schemes libcurl may answer the proxy in
  curl_slist* proxy_basic = nullptr;  // the node of our own preemptive Basic field
  std::vector<Block> blocks;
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

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& t = *static_cast<Transfer*>(self);
    // A tunnel's CONNECT answer comes before the request is sent, and is not its answer.
    if (!t.tunnel || !t.watch.connecting) t.Answering();
    // Returning less than was given ends the transfer, and curl closes its connection.
    return t.HeaderLine(std::string_view(data, size * count)) ? size * count : 0;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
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

  // Called once the connection is ready and before the request is written (again
  // when curl retries on a fresh connection): the one moment at which the protocol
  // chosen in the TLS handshake is known and the request's fields can still change.
  static int OnConnected(void* self, char*, char*, int, int) {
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

  CURL* easy() const { return easy_; }

  // The body ended without a sign that it was whole: over TLS, a body that runs to
  // the connection's end is complete only after close_notify (RFC 9112, section 9.8).
  // Over HTTP/2 only END_STREAM ends a response (RFC 9113, section 8.1), not a
  // RST_STREAM(NO_ERROR) after part of its body.
  bool CutShort() const {
    return (closure != nullptr && !closure->close_notify) || StreamCut(stream_end);
  }

  // The error of a body's coding that ended inside a gzip member, transfer coding first.
  std::optional<Error> CodingsEnded() {
    for (auto* decoder : {&transfer_gzip, &gzip}) {
      if (*decoder) {
        if (auto err = (*decoder)->Finish()) return err;
      }
    }
    return std::nullopt;
  }

  // The last block if it holds a final answer's complete headers: a tunnel's CONNECT
  // answers and 1xx answers come before it and are never the final one.
  const Block* FinalAnswer() const {
    if (blocks.empty() || !IsFinal(blocks.back())) return nullptr;
    return &blocks.back();
  }

  // The proxy's last answer to CONNECT when it refused the tunnel (any status but
  // 2xx, as libcurl takes it); null when there was none or it opened the tunnel.
  const Block* RefusedTunnel() const {
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b) {
      if (b->connect) return b->complete && b->status / 100 != 2 ? &*b : nullptr;
    }
    return nullptr;
  }

  // Whether the proxy's last 407 asked for Negotiate, and nothing of it was answered
  // (libcurl was not given Negotiate: see Exchange).
  bool NegotiateAsked() const {
    const Block* refusal = RefusedTunnel();
    const Block* answer = refusal != nullptr ? refusal : FinalAnswer();
    if (answer == nullptr || answer->status != 407) return false;
    if (std::any_of(blocks.begin(), blocks.end(), [](const Block& b) { return b.challenge; })) return false;
    return (ReadProxyChallenge(answer->Fields("Proxy-Authenticate")).offered & CURLAUTH_NEGOTIATE) != 0;
  }

  // From now on libcurl's own field answers the proxy: ours would be a second one.
  bool DropBasic() {
    if (proxy_basic == nullptr) return true;
    char* blank = strdup("Proxy-Authorization:");  // a field without a value is not sent
    if (blank == nullptr) return false;
    std::free(proxy_basic->data);
    proxy_basic->data = blank;
    proxy_basic = nullptr;
    return true;
  }

  // The answer has ended: its connection is idle and may hold one of the host's few
  // slots.
  void Ended() {
    if (auto sent = SentAt()) hosts_.Ended(watch.host, *sent, Clock::now(), !watch.new_connection);
  }

 private:
  static bool IsFinal(const Block& b) { return b.complete && !b.connect && b.status >= 200; }

  // Whether libcurl answers `b`, a complete 407, with the request once more: the
  // first 407 when it asks for a scheme past Basic (our Basic went out first), and
  // a later one only as a step of an NTLM or Negotiate handshake. A second Digest
  // challenge means the credentials were wrong, and libcurl gives up.
  bool Challenged(const Block& b) const {
    if (proxy_auth == 0 || b.status != 407) return false;
    // libcurl reads a CONNECT answer's body a byte a system call before it sends
    // CONNECT again: only a challenge page of a known, small length is worth that.
    if (b.connect && !SmallBody(b)) return false;
    ProxyChallenge asked = ReadProxyChallenge(b.Fields("Proxy-Authenticate"));
    bool first = std::none_of(blocks.begin(), blocks.end(), [&](const Block& o) { return &o != &b && o.challenge; });
    return ((first ? asked.offered : asked.continued) & proxy_auth) != 0;
  }

  static bool SmallBody(const Block& b) {
    std::string length = b.Field("Content-Length");
    if (length.empty() || length.size() > 5 || !AllDigits(length)) return false;
    return std::stoul(length) <= kChallengeBodyLimit;
  }

  // The first byte of the answer: its host's answer time is measured up to it.
  void Answering() {
    if (watch.answered) return;
    watch.answered = true;
    if (auto sent = SentAt()) hosts_.Answered(watch.host, *sent, Clock::now(), !watch.new_connection);
  }

  // When its request went out; none for a transfer of no host limit, or not sent.
  std::optional<Clock::time_point> SentAt() const {
    curl_off_t pretransfer_us = 0;
    if (watch.host.empty() || curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us) != CURLE_OK ||
        pretransfer_us == 0) {
      return std::nullopt;
    }
    return watch.start + std::chrono::microseconds(pretransfer_us);
  }

  // The final answer's headers are complete, and its connection can serve another
  // request once its body has come: not when its host is over its limit. curl reads
  // the option when the transfer ends; if it cannot be set, the connection stays.
  void AnswerHeadersDone() {
    if (watch.host.empty() || hosts_.KeepConnection(watch.host)) return;
    watch.reuse_forbidden = curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
  }

  // False when the transfer must end here. curl hands over one line at a time: a
  // status line opens a block only where an answer can start (first, or after a
  // complete 1xx or CONNECT answer); inside a block every line is a field line, and
  // after the final answer's block every line is a trailer.
  bool HeaderLine(std::string_view line) {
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
      Block b;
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
    Block& b = blocks.back();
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

  // RFC 9112, section 6.3, and RFC 9110, section 8.6: Content-Length values that
  // are invalid or differ leave the answer malformed, whatever else frames its body
  // (curl reads the leading digits of one of them without a word). Transfer codings
  // are undone or refused. Only an answer that is not the final one is left alone.
  bool FramingValid(const Block& b) {
    if (!IsFinal(b)) return true;
    framing_error = ContentLengthError(b.Fields("Content-Length"));
    if (framing_error) return false;
    for (const std::string& name : b.folded) {
      // curl frames the body by the field's first line alone.
      if (Block::SameName(name, "Transfer-Encoding")) {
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

  // False when the announced length is already over the limit.
  bool StartBody() {
    body_started = true;
    const Block& answer = blocks.back();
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

  bool BodyBytes(std::string_view bytes) {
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

  bool Decode(GzipDecoder& decoder, std::string_view in, std::string& out) {
    if (auto err = decoder.Write(in, out)) {
      decode_error = std::move(err);
      return false;
    }
    return true;
  }

  bool OverLimit(const char* what, size_t limit) {
    decode_error = Error{std::string(what) + " over the client's limit of " + std::to_string(limit) + " bytes"};
    return false;
  }

  bool NegotiatedHttp2() const {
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

  CURL* easy_;
  AnswerBudget& budget_;
  HostLimit& hosts_;
};

// The header fields of one request and where its connection goes.
struct RequestPlan {
  std::vector<std::string> fields;        // to the server, in order
  std::vector<std::string> proxy_fields;  // to the proxy in a tunnel's CONNECT
  std::string proxy_address;              // "" for a direct connection
  std::string connect_host;               // the host connected to, for error texts
  std::string connect_port;
  std::string tls_name;                   // see TransferWatch
  std::string origin;                     // see TransferWatch
  std::string host;                       // the key of its host limit: proxy, host and port
};

Result<RequestPlan> Plan(const Url& url, const std::string& host, const std::string& referer,
                         const std::optional<Url>& proxy) {
  RequestPlan plan;
  // curl writes only the request line before these; "Accept:" and
  // "Proxy-Connection:" remove the fields curl would add of its own.
  plan.fields = {"Host: " + host, "User-Agent: " + std::string(kUserAgentHttp1)};
  if (url.has_user) plan.fields.push_back("Authorization: " + BasicCredentials(url));
  if (!referer.empty()) plan.fields.push_back("Referer: " + referer);
  plan.fields.push_back("Accept-Encoding: gzip");
  plan.fields.push_back("Accept:");
  plan.fields.push_back("Proxy-Connection:");

  const Url& peer = proxy ? *proxy : url;
  auto hostname = AsciiHostname(peer);
  if (!hostname) return hostname.error();
  plan.connect_host = *hostname;
  plan.connect_port = peer.Port().empty() ? DefaultPort(peer.scheme) : peer.Port();
  auto target = AsciiHostname(url);
  if (!target) return target.error();
  plan.host = JoinHostPort(*target, url.Port().empty() ? DefaultPort(url.scheme) : url.Port());
  if (url.scheme == "https") {
    plan.tls_name = *hostname;
    // Only https requests share an HTTP/2 connection.
    plan.origin = plan.host;
  }
  if (!proxy) return plan;

  // The certificate to check is the origin's through a tunnel, the proxy's when only
  // the proxy speaks TLS. When both do, one context callback cannot tell the two
  // handshakes apart, and curl's own check after each handshake stays the only one.
  if (url.scheme == "https") {
    auto origin = AsciiHostname(url);
    if (!origin) return origin.error();
    plan.tls_name = proxy->scheme == "https" ? "" : *origin;
  } else if (proxy->scheme == "https") {
    plan.tls_name = *hostname;
  }

  // The proxy's credentials go in our own field, so its address given to curl has none.
  plan.proxy_address = proxy->scheme + "://" + JoinHostPort(plan.connect_host, plan.connect_port);
  plan.host = plan.proxy_address + " " + plan.host;
  if (!plan.origin.empty()) plan.origin = plan.host;
  std::string credentials = proxy->has_user ? "Proxy-Authorization: " + BasicCredentials(*proxy) : "";
  if (url.scheme == "https") {
    // curl writes the CONNECT request line and Host.
    plan.proxy_fields = {"User-Agent: " + std::string(kUserAgentHttp1)};
    if (!credentials.empty()) plan.proxy_fields.push_back(credentials);
    plan.proxy_fields.push_back("Proxy-Connection:");
  } else if (!credentials.empty()) {
    plan.fields.insert(plan.fields.begin() + 1, credentials);
  }
  return plan;
}

// A curl list of `fields`; `user_agent` and `proxy_basic`, when given, are set to
// the User-Agent and the Proxy-Authorization node. None when memory ran out.
std::optional<HeaderList> MakeList(const std::vector<std::string>& fields, curl_slist** user_agent, curl_slist** proxy_basic) {
  curl_slist* head = nullptr;
  for (const auto& f : fields) {
    curl_slist* grown = curl_slist_append(head, f.c_str());
    if (grown == nullptr) {
      curl_slist_free_all(head);
      return std::nullopt;
    }
    head = grown;
  }
  for (curl_slist* node = head; node != nullptr; node = node->next) {
    std::string_view field(node->data);
    if (user_agent != nullptr && field.starts_with("User-Agent:")) *user_agent = node;
    if (field.starts_with("Proxy-Authorization:")) *proxy_basic = node;
  }
  return HeaderList(head);
}

// The header lists of one try, which must live until its transfer has ended.
struct TryFields {
  HeaderList fields;
  HeaderList proxy_fields;
};

// Sets `easy`'s options for one try of the request to `url` planned in `plan`;
// `fresh` asks for a new connection. Fails, in the error's final text, when an option
// cannot be set or memory ran out.
Result<TryFields> SetOptions(const SharedClient& client, Transfer& t, const Url& url, const RequestPlan& plan,
                             const std::optional<Url>& proxy, const std::string& address, bool fresh,
                             char* curl_message) {
  CURL* e = t.easy();
  EasyOptions options(e);
  client.Configure(options);
  auto fields = MakeList(plan.fields, &t.user_agent, &t.proxy_basic);
  auto proxy_fields = MakeList(plan.proxy_fields, nullptr, &t.proxy_basic);
  if (!fields || !proxy_fields) return Error{"http client: out of memory"};
  TryFields lists{std::move(*fields), std::move(*proxy_fields)};
  if (t.proxy_auth == CURLAUTH_NEGOTIATE && !t.DropBasic()) return GetError(url, "http client: out of memory");
  const bool https = t.watch.https;

  options.Set(CURLOPT_URL, address.c_str());
  options.Set(CURLOPT_HTTPHEADER, lists.fields.get());
  options.Set(CURLOPT_PROXY, plan.proxy_address.c_str());
  options.Set(CURLOPT_PROXYHEADER, lists.proxy_fields.get());
  options.Set(CURLOPT_HTTPPROXYTUNNEL, t.tunnel ? 1L : 0L);
  options.Set(CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
  if (t.proxy_auth != 0 && proxy) {
    options.Set(CURLOPT_PROXYUSERNAME, proxy->user.c_str());
    options.Set(CURLOPT_PROXYPASSWORD, proxy->password.c_str());
    options.Set(CURLOPT_PROXYAUTH, t.proxy_auth);
  }
  options.Set(CURLOPT_FORBID_REUSE, 0L);  // a try before may have set it
  if (https) {
    options.Set(CURLOPT_PIPEWAIT, 1L);
    options.Set(CURLOPT_PREREQFUNCTION, &Transfer::OnConnected);
    options.Set(CURLOPT_PREREQDATA, &t);
  }
  options.Set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  options.Set(CURLOPT_HEADERDATA, &t);
  options.Set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  options.Set(CURLOPT_WRITEDATA, &t);
  options.Set(CURLOPT_ERRORBUFFER, curl_message);
  WatchStreamEnd(options, t.stream_end);
  if (options.failure()) return GetError(url, *options.failure());
  return lists;
}

// What the transfer's end says of its host's load; `busy` when its answer said so.
HostLimit::Outcome LoadOutcome(const Transfer& t, CURLcode rc, bool busy) {
  if (busy) return HostLimit::Outcome::kBusy;
  TransferEnd end;
  end.code = rc;
  long os_errno = 0, connects = 0;
  if (curl_easy_getinfo(t.easy(), CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK) end.os_errno = os_errno;
  end.new_connection = curl_easy_getinfo(t.easy(), CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0;
  end.answered = t.watch.answered;
  end.connect_overdue = t.watch.connect_overdue;
  end.answer_overdue = t.watch.answer_overdue;
  return TransferOutcome(end);
}

// The wait before sending again a request whose final answer says its host is
// overloaded (BusyWait); nothing for any other end.
std::optional<std::chrono::milliseconds> BusyWaitFor(const Transfer& t, CURLcode rc, int resends) {
  const Block* answer = t.FinalAnswer();
  if (answer == nullptr || t.watch.abort != Abort::kNone) return std::nullopt;
  BusySigns signs;
  signs.status = answer->status;
  if (auto values = answer->Fields("Retry-After"); !values.empty()) signs.retry_after = values.front();
  // The server reset or closed the connection within the body, said it closes it, or
  // closed it after (unless we had asked curl to close it).
  const bool broken = rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR || rc == CURLE_PARTIAL_FILE;
  signs.connection_ended = broken || ClosesConnection(answer->Fields("Connection")) ||
                           (rc == CURLE_OK && !t.watch.connection_kept && !t.watch.reuse_forbidden);
  return BusyWait(signs, resends, std::time(nullptr));
}

}  // namespace

Error GetError(const Url& url, const std::string& cause) { return Error{"Get " + url.Redacted() + ": " + cause}; }

bool IsRedirect(int status, std::string_view location) {
  switch (status) {
    case 301:
    case 302:
    case 303:
      return true;
    case 307:
    case 308:
      return !location.empty();
    default:
      return false;
  }
}

namespace {

// What the try's end says to the retry policy, but for the host limit's verdict, the
// busy answer's wait and the Negotiate question, which the caller adds.
TryOutcome OutcomeOf(const Transfer& t, CURLcode rc, const std::optional<Error>& coding) {
  TryOutcome o;
  o.code = rc;
  o.abort = t.watch.abort;
  o.answered = t.watch.answered;
  o.framing_error = t.framing_error.has_value();
  o.decode_error = t.decode_error.has_value();
  o.trailer_error = t.trailer_error.has_value();
  o.refused_tunnel = t.RefusedTunnel() != nullptr;
  const Block* answer = t.FinalAnswer();
  o.final_answer = answer != nullptr;
  o.redirect = answer != nullptr && IsRedirect(answer->status, answer->Field("Location"));
  o.switched_protocols = !t.blocks.empty() && t.blocks.back().complete && t.blocks.back().status == 101;
  o.cut_short = t.CutShort();
  o.coding_error = coding.has_value();
  return o;
}

// Where one request goes, for its error texts.
struct Request {
  const Url& url;
  const RequestPlan& plan;
  bool via_proxy;
  const ClientLimits& limits;

  Error GetError(const std::string& cause) const { return pager::GetError(url, cause); }
};

// The error text of a request that fails with `cause`, as its last try `t` ended.
Error FailureOf(Failure cause, Transfer& t, CURLcode rc, const char* curl_message, const Request& request,
                std::optional<Error>& coding) {
  switch (cause) {
    case Failure::kFraming:
      return request.GetError(t.framing_error->message);
    case Failure::kDecode:
      return *t.decode_error;
    case Failure::kTrailer:
      return *t.trailer_error;
    case Failure::kRefusedTunnel:
      // The proxy refused the tunnel: its status line is the cause.
      return request.GetError(t.RefusedTunnel()->status_text);
    case Failure::kTransfer:
      break;
    case Failure::kSwitchedProtocols:
      // curl reads on past an answer that switched protocols; nothing asked it to.
      return request.GetError("malformed HTTP response: unexpected " + Quote(t.blocks.back().status_text) +
                              ": no protocol switch was asked for");
    case Failure::kNoStatusLine:
      return request.GetError("malformed HTTP response: no status line");
    case Failure::kCutShort:
      return Error{"unexpected EOF"};
    case Failure::kCoding:
      return std::move(*coding);
  }
  TransferFailure failure;
  failure.code = rc;
  failure.curl_message = curl_message;
  failure.abort = t.watch.abort;
  failure.failed_call = t.watch.failed_call;
  failure.reading_body = t.FinalAnswer() != nullptr;
  failure.via_proxy = request.via_proxy;
  failure.host = request.plan.connect_host;
  failure.port = request.plan.connect_port;
  failure.stall_limit = request.limits.stall;
  failure.total_limit = request.limits.total;
  std::string text = FailureCause(t.easy(), failure);
  if (failure.reading_body) return Error{text};
  return request.GetError(text);
}

// The answer of a try that is the result: a redirect's headers alone.
Answer AnswerOf(Transfer& t) {
  const Block* answer = t.FinalAnswer();
  if (IsRedirect(answer->status, answer->Field("Location"))) {
    return Answer{answer->status, answer->Field("Location"), {}, {}, answer->status_line};
  }
  return Answer{answer->status, answer->Field("Location"), std::move(t.body), std::move(t.charge),
                answer->status_line};
}

// Sets up the watch of one try of the request planned in `plan`.
void WatchTry(Transfer& t, const RequestPlan& plan, const std::optional<Url>& proxy, Clock::time_point deadline,
              const TryHistory& history) {
  t.watch.tls_name = plan.tls_name;
  t.watch.origin = plan.origin;
  t.watch.host = plan.host;
  t.watch.deadline = deadline;
  t.tunnel = t.watch.https && proxy;
  t.watch.nested_tls = t.tunnel && proxy->scheme == "https";
  t.watch.may_end_overdue = MayEndOverdue(history);
}

}  // namespace

task::Task<Result<Answer>> Exchange(SharedClient& client, Url url, std::string referer, std::optional<Url> proxy,
                                    Clock::time_point deadline) {
  auto address = TransportAddress(url);
  if (!address) co_return GetError(url, "invalid host name " + Quote(url.Hostname()));
  // The Host field is that address's authority: the port only when given.
  size_t authority = url.scheme.size() + 3;
  std::string host = address->substr(authority, address->size() - authority - url.RequestTarget().size());
  auto plan = Plan(url, host, referer, proxy);
  if (!plan) co_return GetError(url, plan.error().message);
  const Request request{url, *plan, proxy.has_value(), client.Limits()};
  bool https = url.scheme == "https";

  SharedClient::EasyLease easy(client);
  CURL* e = easy.get();
  if (e == nullptr) co_return Error{"http client: out of memory"};
  // Our Basic field goes first; when the proxy refuses it and asks for Digest or
  // NTLM, libcurl answers that challenge with the address's credentials, on the
  // same transfer (given several schemes, it sends nothing of its own before a
  // challenge). Negotiate, which libcurl would prefer, uses the user's Kerberos
  // ticket instead, and without one it would answer nothing: it is answered only
  // when the proxy offers no other, with the request once more.
  const unsigned long spoken = ProxySchemesSpoken();
  unsigned long proxy_auth = proxy && proxy->has_user ? spoken & (CURLAUTH_DIGEST | CURLAUTH_NTLM) : 0;
  TryHistory history;
  bool fresh = FreshConnection(history);
  for (;;) {
    Transfer t(e, https, client.Budget(), client.Hosts());
    t.proxy_auth = proxy_auth;
    WatchTry(t, *plan, proxy, deadline, history);
    char curl_message[CURL_ERROR_SIZE] = "";
    auto lists = SetOptions(client, t, url, *plan, proxy, *address, fresh, curl_message);
    if (!lists) co_return lists.error();
    co_await AdmissionTo(client.Hosts(), plan->host);
    NetworkThread& thread = client.ThreadFor(https || !plan->tls_name.empty(), plan->host);
    CURLcode rc = co_await thread.Run(e, t.watch);
    if (t.watch.multiplexed) client.Hosts().Multiplexed(plan->host);
    if (rc == CURLE_OK) t.Ended();
    std::optional<Error> coding;
    if (rc == CURLE_OK && t.watch.abort == Abort::kNone && t.FinalAnswer() != nullptr) coding = t.CodingsEnded();
    TryOutcome outcome = OutcomeOf(t, rc, coding);
    if (BusyResendOpen(history)) outcome.busy_wait = BusyWaitFor(t, rc, history.busy);
    outcome.host_again = client.HostDone(plan->host, LoadOutcome(t, rc, outcome.busy_wait.has_value()));
    outcome.negotiate_asked = proxy_auth != 0 && proxy_auth != CURLAUTH_NEGOTIATE &&
                              (spoken & CURLAUTH_NEGOTIATE) != 0 && t.NegotiateAsked();

    const RetryStep step = NextStep(outcome, history);
    history = step.history;
    fresh = step.fresh;
    switch (step.kind) {
      case RetryStep::Kind::kWait:
        co_await thread.Sleep(step.wait);
        continue;
      case RetryStep::Kind::kResend:
        if (step.negotiate) proxy_auth = CURLAUTH_NEGOTIATE;
        continue;
      case RetryStep::Kind::kFail:
        co_return FailureOf(step.cause, t, rc, curl_message, request, coding);
      case RetryStep::Kind::kDone:
        co_return AnswerOf(t);
    }
  }
}

}  // namespace qv::pager

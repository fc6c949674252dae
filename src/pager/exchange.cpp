#include "pager/exchange.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <ctime>
#include <memory>
#include <vector>

#include "base/quote.h"
#include "pager/answer/busy_answer.h"
#include "pager/answer/proxy_auth.h"
#include "pager/answer/transfer_error.h"
#include "pager/limits/host_admission.h"
#include "pager/limits/limits.h"
#include "pager/limits/retry_policy.h"
#include "pager/limits/transfer_outcome.h"
#include "pager/shared_client.h"
#include "pager/transfer.h"
#include "pager/wire/easy_options.h"
#include "pager/wire/network_thread.h"

namespace qv::pager {
namespace {

using Clock = std::chrono::steady_clock;

struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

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
    plan.tls_name = proxy->scheme == "https" ? "" : *target;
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
  const HeadBlock* answer = t.FinalAnswer();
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
  const HeadBlock* answer = t.FinalAnswer();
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
  const HeadBlock* answer = t.FinalAnswer();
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
                                    Clock::time_point deadline, Lane lane) {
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
    NetworkThread& thread = client.ThreadFor(plan->host, !plan->origin.empty(), lane);
    CURLcode rc = co_await thread.Run(e, t.watch);
    if (t.watch.multiplexed) client.Hosts().Multiplexed(plan->host);
    if (t.watch.answered && !plan->origin.empty()) client.Answered(plan->origin, t.watch.multiplexed);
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

#include "pager/shared_client.h"

#include <openssl/crypto.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "base/quote.h"
#include "log/log.h"
#include "pager/tls_name.h"

#ifndef QUORVANE_STALL_SECONDS
#define QUORVANE_STALL_SECONDS 120
#endif

namespace qv::pager {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kStallLimit{QUORVANE_STALL_SECONDS};
// Name lookup and TCP connection; then the TLS handshake on its own.
constexpr std::chrono::seconds kConnectLimit{30};
constexpr std::chrono::seconds kTlsHandshakeLimit{10};
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
// Idle connections kept, in all. curl's cache limit counts the connections in use
// too, so it is kept at this many more than the transfers in flight (KeepIdle).
constexpr long kIdleConnections = 100;
// Streams on one HTTP/2 connection: as many as the server allows (curl's own default
// of 100 would open another connection for every hundred requests in flight).
constexpr long kMaxStreams = 1L << 20;
// Ready sockets taken from epoll at a time.
constexpr int kEventBatch = 256;
// How often the network thread looks for transfers over a limit while any run.
constexpr std::chrono::milliseconds kSweepInterval{250};
// With nothing to do the thread sleeps until woken.
constexpr int kIdleWaitMs = INT_MAX;

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void CheckMulti(CURLMcode rc, const char* what) {
  if (rc != CURLM_OK) log::Fatal({"http client: ", what, ": ", curl_multi_strerror(rc)});
}

std::string MultiFailure(const char* call, CURLMcode rc) {
  return std::string(call) + ": " + curl_multi_strerror(rc);
}

void MarkCallFailed(TransferWatch& watch, std::string failure) {
  watch.abort = Abort::kCallFailed;
  watch.failed_call = std::move(failure);
}

// Called with each new connection's own SSL_CTX as its TLS handshake begins, the TCP
// connection made.
CURLcode OnTlsStart(CURL*, void* ssl_ctx, void* watch) {
  auto& w = *static_cast<TransferWatch*>(watch);
  w.tls_start = Clock::now();
  if (!w.tls_name.empty() && !ExpectPeerName(ssl_ctx, w.tls_name)) {
    MarkCallFailed(w, "X509_VERIFY_PARAM_set1_host: cannot expect the name " + Quote(w.tls_name));
    return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

}  // namespace

struct SharedClient::Job {
  CURL* easy;
  TransferWatch* watch;
  std::promise<CURLcode> done;
};

SharedClient& SharedClient::Get() {
  static SharedClient* client = new SharedClient();
  return *client;
}

SharedClient::SharedClient() : proxies_(ProxyEnv::FromEnvironment()), stall_limit_(kStallLimit) {
  // OpenSSL must not tear itself down at exit while this thread may still use it.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) log::Fatal({"http client: cannot start curl"});
  ca_file_ = Getenv("SSL_CERT_FILE");
  ca_dir_ = Getenv("SSL_CERT_DIR");

  multi_ = curl_multi_init();
  share_ = curl_share_init();
  if (multi_ == nullptr || share_ == nullptr) log::Fatal({"http client: out of memory"});
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX), "multiplexing");
  KeepIdle();
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, kMaxStreams), "streams");
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) log::Fatal({"http client: cannot make an event queue"});
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) log::Fatal({"http client: cannot make an event queue"});
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &OnSocket), "socket callback");
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this), "socket callback");
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &OnTimer), "timer callback");
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this), "timer callback");
  // The multi handle already shares connections and names; TLS sessions need a share.
  CURLSHcode shared = curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  if (shared != CURLSHE_OK) log::Fatal({"http client: curl_share_setopt: ", curl_share_strerror(shared)});

  std::thread([this] { Loop(); }).detach();
}

void SharedClient::Configure(EasyOptions& easy) const {
  easy.Set(CURLOPT_NOSIGNAL, 1L);
  easy.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  easy.Set(CURLOPT_FOLLOWLOCATION, 0L);
  easy.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  easy.Set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  easy.Set(CURLOPT_PATH_AS_IS, 1L);
  // The TCP phase and the TLS phase have their own limits (Sweep); this bounds both.
  easy.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((kConnectLimit + kTlsHandshakeLimit).count() * 1000));
  easy.Set(CURLOPT_TCP_KEEPALIVE, 1L);
  easy.Set(CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
  easy.Set(CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
  easy.Set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  easy.Set(CURLOPT_SSLVERSION,
           static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
  easy.Set(CURLOPT_SSL_VERIFYPEER, 1L);
  easy.Set(CURLOPT_SSL_VERIFYHOST, 2L);
  easy.Set(CURLOPT_SSL_ENABLE_ALPN, 1L);
  if (!ca_file_.empty()) easy.Set(CURLOPT_CAINFO, ca_file_.c_str());
  if (!ca_dir_.empty()) easy.Set(CURLOPT_CAPATH, ca_dir_.c_str());
  // Proxies are chosen by us for every request; curl must not read the environment.
  easy.Set(CURLOPT_PROXY, "");
  easy.Set(CURLOPT_NOPROXY, "");
  easy.Set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
}

CURLcode SharedClient::Perform(CURL* easy, TransferWatch& watch) {
  Job job{easy, &watch, {}};
  auto result = job.done.get_future();
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(&job);
    // One wake-up serves every job queued before the thread takes the queue.
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) {
    uint64_t one = 1;
    while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  return result.get();
}

std::chrono::seconds SharedClient::StallLimit() const {
  std::lock_guard lock(mutex_);
  return stall_limit_;
}

void SharedClient::SetStallLimit(std::chrono::seconds limit) {
  std::lock_guard lock(mutex_);
  stall_limit_ = limit;
}

// Tells the network thread's epoll set what curl waits for on socket `s`. A failure
// makes curl abort its transfers; the loop then ends them naming the failed call.
int SharedClient::OnSocket(CURL*, curl_socket_t s, int what, void* client, void* assigned) {
  auto* self = static_cast<SharedClient*>(client);
  auto failed = [self](const char* call) {
    self->socket_failure_ = std::string(call) + ": " + std::strerror(errno);
    return -1;
  };
  if (what == CURL_POLL_REMOVE) {
    // A socket closed already has left the set on its own.
    if (epoll_ctl(self->epoll_, EPOLL_CTL_DEL, s, nullptr) != 0 && errno != ENOENT && errno != EBADF) {
      return failed("epoll_ctl");
    }
    return 0;
  }
  epoll_event ev{};
  ev.events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
  ev.data.fd = s;
  if (assigned != nullptr && epoll_ctl(self->epoll_, EPOLL_CTL_MOD, s, &ev) == 0) return 0;
  if (epoll_ctl(self->epoll_, EPOLL_CTL_ADD, s, &ev) != 0 &&
      (errno != EEXIST || epoll_ctl(self->epoll_, EPOLL_CTL_MOD, s, &ev) != 0)) {
    return failed("epoll_ctl");
  }
  CURLMcode rc = curl_multi_assign(self->multi_, s, self);  // marks the socket as known
  if (rc != CURLM_OK) {
    self->socket_failure_ = MultiFailure("curl_multi_assign", rc);
    return -1;
  }
  return 0;
}

int SharedClient::OnTimer(CURLM*, long timeout_ms, void* client) {
  auto* self = static_cast<SharedClient*>(client);
  if (timeout_ms < 0) self->timer_.reset();
  else self->timer_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  return 0;
}

void SharedClient::Loop() {
  auto next_sweep = Clock::now();
  epoll_event events[kEventBatch];
  for (;;) {
    int n = epoll_wait(epoll_, events, kEventBatch, WaitMs(next_sweep));
    // Only a broken event queue fails here; no fetch could end after that.
    if (n < 0 && errno != EINTR) log::Fatal({"http client: epoll_wait: ", std::strerror(errno)});
    for (int i = 0; i < n; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t count;
        while (read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
        }
        continue;
      }
      int mask = 0;
      if (events[i].events & EPOLLIN) mask |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) mask |= CURL_CSELECT_OUT;
      if (events[i].events & (EPOLLERR | EPOLLHUP)) mask |= CURL_CSELECT_ERR;
      SocketAction(fd, mask);
    }
    StartQueued();
    RunDueTimer();
    FinishDone();
    auto now = Clock::now();
    if (!active_.empty() && now >= next_sweep) {
      Sweep(now);
      next_sweep = now + kSweepInterval;
    }
  }
}

// Until curl's timer is due, or the next sweep while transfers run, or a wake-up.
int SharedClient::WaitMs(Clock::time_point next_sweep) const {
  auto now = Clock::now();
  std::optional<Clock::time_point> until = timer_;
  if (!active_.empty() && (!until || next_sweep < *until)) until = next_sweep;
  if (!until) return kIdleWaitMs;
  if (*until <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
  return static_cast<int>(std::min<int64_t>(ms, kIdleWaitMs));
}

// Runs curl's timeout actions while its timer is due; an action may set it again.
void SharedClient::RunDueTimer() {
  while (timer_ && *timer_ <= Clock::now()) {
    timer_.reset();
    SocketAction(CURL_SOCKET_TIMEOUT, 0);
  }
}

// Hands curl an event. Curl cannot say which transfers a failure concerns, so every
// transfer in flight ends with it.
void SharedClient::SocketAction(curl_socket_t fd, int mask) {
  int running = 0;
  CURLMcode rc = curl_multi_socket_action(multi_, fd, mask, &running);
  if (rc == CURLM_OK) return;
  std::string failure = socket_failure_.empty() ? MultiFailure("curl_multi_socket_action", rc) : socket_failure_;
  socket_failure_.clear();
  std::vector<Job*> jobs;
  for (auto [easy, job] : active_) jobs.push_back(job);
  for (Job* job : jobs) End(job, failure);
}

void SharedClient::KeepIdle() {
  long limit = static_cast<long>(active_.size()) + kIdleConnections;
  CheckMulti(curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limit), "connection cache");
}

void SharedClient::FinishDone() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto found = active_.find(msg->easy_handle);
    if (found != active_.end()) Finish(found->second, msg->data.result);
  }
}

void SharedClient::StartQueued() {
  std::deque<Job*> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(queue_);
    wake_pending_ = false;
  }
  auto now = Clock::now();
  for (Job* job : jobs) {
    job->watch->start = now;
    job->watch->last_byte = now;
    job->watch->tls_start = {};
    EasyOptions options(job->easy);
    if (job->watch->https || !job->watch->tls_name.empty()) {
      options.Set(CURLOPT_SSL_CTX_FUNCTION, &OnTlsStart);
      options.Set(CURLOPT_SSL_CTX_DATA, job->watch);
    }
    // The share is touched on this thread only, so it needs no lock callbacks.
    options.Set(CURLOPT_SHARE, share_);
    std::optional<std::string> failure = options.failure();
    if (!failure) {
      CURLMcode rc = curl_multi_add_handle(multi_, job->easy);
      if (rc != CURLM_OK) failure = MultiFailure("curl_multi_add_handle", rc);
    }
    if (failure) {
      // Never added: only the share is to be taken back.
      CURLcode unshared = curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
      if (unshared != CURLE_OK) failure = *failure + "; " + SetoptFailure(CURLOPT_SHARE, unshared);
      MarkCallFailed(*job->watch, *failure);
      job->done.set_value(CURLE_FAILED_INIT);
      continue;
    }
    active_.emplace(job->easy, job);
  }
  KeepIdle();
}

void SharedClient::Finish(Job* job, CURLcode result) {
  CURLMcode removed = curl_multi_remove_handle(multi_, job->easy);
  CURLcode unshared = curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
  active_.erase(job->easy);
  KeepIdle();
  std::optional<std::string> failure;
  if (removed != CURLM_OK) failure = MultiFailure("curl_multi_remove_handle", removed);
  else if (unshared != CURLE_OK) failure = SetoptFailure(CURLOPT_SHARE, unshared);
  if (failure && job->watch->abort == Abort::kNone) {
    MarkCallFailed(*job->watch, *failure);
    result = CURLE_FAILED_INIT;
  }
  job->done.set_value(result);
}

// Ends a transfer in flight with `failed_call` as its cause.
void SharedClient::End(Job* job, const std::string& failed_call) {
  MarkCallFailed(*job->watch, failed_call);
  Finish(job, CURLE_FAILED_INIT);
}

// Ends the transfers that curl would let run past our limits: the TCP connection and
// the TLS handshake each have their own, and a transfer that receives nothing for the
// stall limit is ended in whatever phase it is.
void SharedClient::Sweep(Clock::time_point now) {
  auto stall_limit = StallLimit();
  std::vector<std::pair<Job*, Abort>> ended;
  std::vector<Job*> unreadable;
  for (auto [easy, job] : active_) {
    TransferWatch& w = *job->watch;
    curl_off_t connected_us = 0, pretransfer_us = 0;  // 0 until reached
    if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected_us) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer_us) != CURLE_OK) {
      unreadable.push_back(job);
      continue;
    }
    Abort abort = Abort::kNone;
    bool in_tls = w.tls_start != Clock::time_point{};
    if (pretransfer_us == 0 && in_tls) {
      if (now - w.tls_start > kTlsHandshakeLimit) abort = Abort::kTlsTimeout;
    } else if (pretransfer_us == 0 && connected_us == 0) {
      if (now - w.start > kConnectLimit) abort = Abort::kConnectTimeout;
    }
    if (abort == Abort::kNone && now - w.last_byte > stall_limit) abort = Abort::kStall;
    if (abort != Abort::kNone) ended.emplace_back(job, abort);
  }
  for (auto [job, abort] : ended) {
    job->watch->abort = abort;
    Finish(job, CURLE_OPERATION_TIMEDOUT);
  }
  for (Job* job : unreadable) End(job, "curl_easy_getinfo: cannot read the transfer's times");
}

}  // namespace qv::pager

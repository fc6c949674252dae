#include "pager/wire/network_thread.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "base/quote.h"
#include "log/log.h"
#include "pager/limits/limits.h"
#include "pager/wire/easy_options.h"
#include "pager/wire/tls_closure.h"
#include "pager/wire/tls_name.h"
#include "pager/wire/tls_sessions.h"

namespace qv::pager {
namespace {

using Clock = std::chrono::steady_clock;

// With nothing to do the thread sleeps until woken.
constexpr int kIdleWaitMs = INT_MAX;

// The error of a client whose network thread cannot be made.
std::optional<Error> MultiError(CURLMcode rc, const char* what) {
  if (rc == CURLM_OK) return std::nullopt;
  return Error{std::string("http client: ") + what + ": " + curl_multi_strerror(rc)};
}

std::string MultiFailure(const char* call, CURLMcode rc) {
  return std::string(call) + ": " + curl_multi_strerror(rc);
}

void MarkCallFailed(TransferWatch& watch, std::string failure) {
  watch.abort = Abort::kCallFailed;
  watch.failed_call = std::move(failure);
}

// Called with each new connection's own SSL_CTX as its TLS handshake begins, the TCP
// connection made: the peer's name to expect, a session ticket to ask for, and the
// watch on how the peer ends it.
CURLcode OnTlsStart(CURL*, void* ssl_ctx, void* watch) {
  auto& w = *static_cast<TransferWatch*>(watch);
  w.tls_start = Clock::now();
  if (!w.tls_name.empty() && !ExpectPeerName(ssl_ctx, w.tls_name)) {
    MarkCallFailed(w, "X509_VERIFY_PARAM_set1_host: cannot expect the name " + Quote(w.tls_name));
    return CURLE_SSL_CERTPROBLEM;
  }
  AskForTickets(ssl_ctx);
  if (!WatchClosure(ssl_ctx)) {
    MarkCallFailed(w, "SSL_CTX_set_ex_data: cannot watch the connection's closure");
    return CURLE_OUT_OF_MEMORY;
  }
  return CURLE_OK;
}

}  // namespace

NetworkThread::NetworkThread(ClientParts client, long idle_connections, long max_connections)
    : client_(client), limits_(client.limits), idle_connections_(std::min(idle_connections, max_connections)),
      max_connections_(max_connections) {}

Result<std::unique_ptr<NetworkThread>> NetworkThread::Make(ClientParts client, long idle_connections,
                                                            long max_connections) {
  std::unique_ptr<NetworkThread> thread(new NetworkThread(client, idle_connections, max_connections));
  if (auto err = thread->Start()) return *std::move(err);
  return thread;
}

std::optional<Error> NetworkThread::Start() {
  multi_ = curl_multi_init();
  if (multi_ == nullptr) return Error{"http client: out of memory"};
  const std::pair<CURLMcode, const char*> settings[] = {
      {curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX), "multiplexing"},
      // Past the cap a transfer waits inside curl for a connection to end or come free.
      {curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, max_connections_), "connection cap"},
      {curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, std::min(idle_connections_, max_connections_)),
       "connection cache"},
      {curl_multi_setopt(multi_, CURLMOPT_MAX_CONCURRENT_STREAMS, kMaxStreams), "streams"},
  };
  for (const auto& [rc, what] : settings) {
    if (auto err = MultiError(rc, what)) return err;
  }
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) return Error{"http client: cannot make an event queue"};
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = wake_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev) != 0) return Error{"http client: cannot make an event queue"};
  const std::pair<CURLMcode, const char*> callbacks[] = {
      {curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &OnSocket), "socket callback"},
      {curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this), "socket callback"},
      {curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &OnTimer), "timer callback"},
      {curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this), "timer callback"},
  };
  for (const auto& [rc, what] : callbacks) {
    if (auto err = MultiError(rc, what)) return err;
  }
  client_.budget.OnRoom([this] {
    room_.store(true);
    Wake();
  });

  thread_ = std::thread([this] { Loop(); });
  return std::nullopt;
}

NetworkThread::~NetworkThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A thread that was never started (Make failed) has only its handles to free.
  if (thread_.joinable()) {
    Wake();
    thread_.join();
  }
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (wake_ >= 0) close(wake_);
  if (epoll_ >= 0) close(epoll_);
}

void NetworkThread::Submit(Job& job) {
  std::lock_guard lock(mutex_);
  queue_.push_back(&job);
  queued_.store(true, std::memory_order_relaxed);
  // One wake-up serves every job queued before the thread takes the queue. Under the
  // lock: the job may end, and its client go, before a wake-up sent after it.
  if (!wake_pending_) Wake();
  wake_pending_ = true;
}

void NetworkThread::WakeAt(Clock::time_point due, std::coroutine_handle<> task) {
  std::lock_guard lock(mutex_);
  sleepers_.emplace(due, task);
  Wake();  // under the lock, as in Submit
}

// Resumes the tasks whose wait has passed, outside the lock: each may queue a job.
void NetworkThread::ResumeSleepers() {
  std::vector<std::coroutine_handle<>> due;
  {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    auto end = sleepers_.upper_bound(now);
    for (auto it = sleepers_.begin(); it != end; ++it) due.push_back(it->second);
    sleepers_.erase(sleepers_.begin(), end);
  }
  for (auto task : due) task.resume();
}

void NetworkThread::CloseIdle(const std::string& host) {
  std::lock_guard lock(mutex_);
  close_idle_.push_back(host);
  Wake();  // under the lock, as in Submit
}

// A transfer to `watch.host` ended and curl keeps its connection, on socket `s`, idle.
// A multiplexed connection serves many requests at once and is left alone. A host
// whose limit has dropped sends from one thread alone (SharedClient::ThreadFor): an
// idle connection kept on another would never serve again, and is shut at once.
void NetworkThread::KeptIdle(const TransferWatch& watch, curl_socket_t s) {
  if (watch.host.empty() || watch.multiplexed) return;
  if (const NetworkThread* home = client_.home.HomeThread(watch.host); home != nullptr && home != this) {
    (void)shutdown(s, SHUT_RDWR);  // as in ShutIdle
    return;
  }
  InUse(s);
  idle_[watch.host].insert(s);
  idle_host_.emplace(s, watch.host);
}

// Socket `s` is no longer idle: a transfer took it up, or curl closes it.
void NetworkThread::InUse(curl_socket_t s) {
  auto found = idle_host_.find(s);
  if (found == idle_host_.end()) return;
  auto host = idle_.find(found->second);
  host->second.erase(s);
  if (host->second.empty()) idle_.erase(host);
  idle_host_.erase(found);
}

// RFC 9112, section 9.6: a client closes an idle connection it no longer wants. The
// socket is curl's, so it is shut down, not closed: the server sees the close and
// frees the connection's slot, and curl finds the connection dead when it next looks
// at it (before any reuse) and closes the socket itself.
void NetworkThread::ShutIdle() {
  std::vector<std::string> hosts;
  {
    std::lock_guard lock(mutex_);
    hosts.swap(close_idle_);
  }
  for (const auto& host : hosts) ShutIdleTo(host);
}

void NetworkThread::ShutIdleTo(const std::string& host) {
  auto found = idle_.find(host);
  if (found == idle_.end()) return;
  for (curl_socket_t s : found->second) {
    idle_host_.erase(s);
    // A failure leaves the connection as it was: curl still owns a valid socket.
    (void)shutdown(s, SHUT_RDWR);
  }
  idle_.erase(found);
}

int NetworkThread::OnCloseSocket(void* self, curl_socket_t s) {
  static_cast<NetworkThread*>(self)->InUse(s);
  return close(s);
}

void NetworkThread::Wake() {
  uint64_t one = 1;
  while (write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Tells the network thread's epoll set what curl waits for on socket `s`. A failure
// makes curl abort its transfers; the loop then ends them naming the failed call.
int NetworkThread::OnSocket(CURL* easy, curl_socket_t s, int what, void* self_, void* assigned) {
  auto* self = static_cast<NetworkThread*>(self_);
  bool nested_tls = false;
  if (auto job = self->active_.find(easy); job != self->active_.end()) {
    job->second->watch->opened = true;
    nested_tls = job->second->watch->nested_tls;
  }
  if (what != CURL_POLL_REMOVE) self->InUse(s);
  auto failed = [self](const char* call) {
    self->socket_failure_ = std::string(call) + ": " + std::strerror(errno);
    return -1;
  };
  if (what == CURL_POLL_REMOVE) {
    self->nested_tls_.erase(s);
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
  // Every transfer on a connection goes through the same proxy to the same origin.
  if (nested_tls) self->nested_tls_.insert(s);
  CURLMcode rc = curl_multi_assign(self->multi_, s, self);  // marks the socket as known
  if (rc != CURLM_OK) {
    self->socket_failure_ = MultiFailure("curl_multi_assign", rc);
    return -1;
  }
  return 0;
}

int NetworkThread::OnTimer(CURLM*, long timeout_ms, void* self_) {
  auto* self = static_cast<NetworkThread*>(self_);
  if (timeout_ms < 0) self->timer_.reset();
  else self->timer_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  return 0;
}

void NetworkThread::Loop() {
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
    ReadHeldAnswers();
    ResumeSleepers();
    ShutIdle();
    if (!StartQueued(true)) return;
    RunDueTimer();
    if (room_.exchange(false)) ResumePaused();
    FinishDone();
    auto now = Clock::now();
    if (!active_.empty() && now >= next_sweep) {
      Sweep(now);
      next_sweep = now + kSweepInterval;
    }
  }
}

// Until curl's timer is due, or the next sweep while transfers run, or the first
// sleeper's wait has passed, or a wake-up.
int NetworkThread::WaitMs(Clock::time_point next_sweep) {
  auto now = Clock::now();
  if (!released_.empty() || nested_tls_ended_) return 0;
  std::optional<Clock::time_point> until = timer_;
  if (!active_.empty() && (!until || next_sweep < *until)) until = next_sweep;
  {
    std::lock_guard lock(mutex_);
    if (!sleepers_.empty() && (!until || sleepers_.begin()->first < *until)) until = sleepers_.begin()->first;
  }
  if (!until) return kIdleWaitMs;
  if (*until <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
  return static_cast<int>(std::min<int64_t>(ms, kIdleWaitMs));
}

// Runs curl's timeout actions while its timer is due; an action may set it again.
void NetworkThread::RunDueTimer() {
  while (timer_ && *timer_ <= Clock::now()) {
    timer_.reset();
    SocketAction(CURL_SOCKET_TIMEOUT, 0);
  }
}

// Hands curl an event. Curl cannot say which transfers a failure concerns, so every
// transfer in flight ends with it.
void NetworkThread::SocketAction(curl_socket_t fd, int mask) {
  int running = 0;
  CURLMcode rc = curl_multi_socket_action(multi_, fd, mask, &running);
  if (rc == CURLM_OK) return;
  std::string failure = socket_failure_.empty() ? MultiFailure("curl_multi_socket_action", rc) : socket_failure_;
  socket_failure_.clear();
  std::vector<Job*> jobs;
  for (auto [easy, job] : active_) jobs.push_back(job);
  for (Job* job : jobs) End(job, failure);
}

// curl's cache limit counts the connections in use too, so it is kept at this
// thread's share of idle connections more than its transfers in flight, within the
// connection cap.
std::optional<std::string> NetworkThread::KeepIdle() {
  long limit = std::min(static_cast<long>(active_.size()) + idle_connections_, max_connections_);
  CURLMcode rc = curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, limit);
  if (rc != CURLM_OK) return MultiFailure("curl_multi_setopt", rc);
  return std::nullopt;
}

// The answer budget has room: transfers that wait for it go on until one has to wait
// again. Going on hands curl's held bytes to the write callback at once.
void NetworkThread::ResumePaused() {
  std::vector<Job*> paused;
  for (auto [easy, job] : active_) {
    if (job->watch->paused) paused.push_back(job);
  }
  auto now = Clock::now();
  for (Job* job : paused) {
    job->watch->paused = false;
    job->watch->last_byte = now;  // the wait is not a stall
    CURLcode rc = curl_easy_pause(job->easy, CURLPAUSE_CONT);
    if (rc != CURLE_OK) {
      End(job, std::string("curl_easy_pause: ") + curl_easy_strerror(rc));
      continue;
    }
    if (job->watch->paused) break;
  }
}

// Each ended transfer's task goes on here, and may queue the next request of a chain
// (a listing page's successor): it starts before the next end is handed over, rather
// than after all of them (over HTTP/2 one thread hands over every stream's end).
void NetworkThread::FinishDone() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto found = active_.find(msg->easy_handle);
    if (found != active_.end()) Finish(found->second, msg->data.result);
    if (queued_.load(std::memory_order_relaxed)) StartQueued(false);
  }
}

bool NetworkThread::StartQueued(bool woken) {
  std::deque<Job*> jobs;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs.swap(queue_);
    if (woken) wake_pending_ = false;
    queued_.store(false, std::memory_order_relaxed);
  }
  for (Job* job : jobs) {
    job->watch->thread = this;
    job->watch->opening = false;
  }
  std::deque<Job*> released;
  released.swap(released_);
  jobs.insert(jobs.begin(), released.begin(), released.end());
  for (Job* job : jobs) {
    const std::string& origin = job->watch->origin;
    if (origin.empty()) {
      Start(job, Clock::now());
    } else if (gate_.Admit(origin, job)) {
      // curl takes it alone, so that when it opens a connection the ones after it
      // wait at the gate rather than each opening one more.
      Start(job, Clock::now());
      SocketAction(CURL_SOCKET_TIMEOUT, 0);
    }
  }
  return true;
}

void NetworkThread::Start(Job* job, Clock::time_point now) {
  job->watch->start = now;
  job->watch->last_byte = now;
  job->watch->tls_start = {};
  job->watch->opened = false;
  job->watch->connecting = false;
  job->watch->new_connection = false;
  EasyOptions options(job->easy);
  if (job->watch->https || !job->watch->tls_name.empty()) {
    options.Set(CURLOPT_SSL_CTX_FUNCTION, &OnTlsStart);
    options.Set(CURLOPT_SSL_CTX_DATA, job->watch);
  }
  options.Set(CURLOPT_SOCKOPTFUNCTION, &OnSocketOpened);
  options.Set(CURLOPT_SOCKOPTDATA, job->watch);
  // A connection keeps the callback of the transfer that opened it, and outlives it.
  options.Set(CURLOPT_CLOSESOCKETFUNCTION, &OnCloseSocket);
  options.Set(CURLOPT_CLOSESOCKETDATA, this);
  // The multi handle shares connections and names within this thread; TLS sessions
  // come from the client's one cache.
  options.Set(CURLOPT_SHARE, client_.tls_sessions);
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
    job->done->Ended(CURLE_FAILED_INIT);
    return;
  }
  active_.emplace(job->easy, job);
  // The transfer is curl's now: it ends, naming the call, as any added one does.
  if (auto failed = KeepIdle()) End(job, *failed);
}

// A transfer opens a socket: it is setting up a new connection, which a tunnel opens
// with a CONNECT answer and which, for a transfer that may multiplex, gates its origin.
int NetworkThread::OnSocketOpened(void* watch, curl_socket_t, curlsocktype purpose) {
  auto& w = *static_cast<TransferWatch*>(watch);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  w.connecting = true;
  w.new_connection = true;
  if (!w.origin.empty() && !w.opening && w.thread != nullptr) {
    w.opening = true;
    w.thread->gate_.Opening(w.origin);
  }
  return CURL_SOCKOPT_OK;
}

void NetworkThread::ConnectionReady(TransferWatch& watch, bool multiplexes) {
  if (watch.thread != nullptr) watch.thread->Settle(watch, multiplexes);
}

// Inside curl's callbacks no handle may be added, so the loop starts what is let through.
void NetworkThread::Settle(TransferWatch& watch, bool multiplexes) {
  if (!watch.opening) return;
  watch.opening = false;
  std::deque<Job*> released = gate_.Settled(watch.origin, multiplexes);
  released_.insert(released_.end(), released.begin(), released.end());
}

// Through a tunnel of an https proxy, the proxy's TLS layer reads whole records off
// the socket, and one record may carry the origin's answers to many streams. curl
// 7.88's HTTP/2 filter reads a connection for the transfer it runs, and only until
// that transfer's stream has ended: the answers to the other streams are left
// decrypted inside curl, and nothing on the socket makes it readable again until the
// origin sends more or closes the idle connection. So once such a transfer has ended,
// the sockets of such connections are handed to curl as readable, as curl does itself
// for a connection whose transfer goes on after a pause (curl_easy_pause: the data
// may have been read off the socket already); the transfers left on them read what
// their connections hold, or find nothing. curl cannot say which connection an ended
// transfer used while others still use it, so every such socket is read.
void NetworkThread::ReadHeldAnswers() {
  if (!nested_tls_ended_) return;
  nested_tls_ended_ = false;
  // An action may add or remove sockets.
  std::vector<curl_socket_t> sockets(nested_tls_.begin(), nested_tls_.end());
  for (curl_socket_t socket : sockets) SocketAction(socket, CURL_CSELECT_IN);
}

void NetworkThread::Finish(Job* job, CURLcode result) {
  // Whether curl kept the connection for another request: the connection it names
  // is found in the multi's cache only while the handle is still in the multi.
  curl_socket_t kept = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(job->easy, CURLINFO_ACTIVESOCKET, &kept) != CURLE_OK) kept = CURL_SOCKET_BAD;
  job->watch->connection_kept = kept != CURL_SOCKET_BAD;
  if (job->watch->connection_kept) KeptIdle(*job->watch, kept);
  if (job->watch->nested_tls) nested_tls_ended_ = true;
  CURLMcode removed = curl_multi_remove_handle(multi_, job->easy);
  CURLcode unshared = curl_easy_setopt(job->easy, CURLOPT_SHARE, nullptr);
  active_.erase(job->easy);
  Settle(*job->watch, true);  // a connection that failed tells nothing of the origin
  std::optional<std::string> cache = KeepIdle();
  std::optional<std::string> failure;
  if (removed != CURLM_OK) failure = MultiFailure("curl_multi_remove_handle", removed);
  else if (unshared != CURLE_OK) failure = SetoptFailure(CURLOPT_SHARE, unshared);
  else if (cache) failure = std::move(cache);
  if (failure && job->watch->abort == Abort::kNone) {
    MarkCallFailed(*job->watch, *failure);
    result = CURLE_FAILED_INIT;
  }
  job->done->Ended(result);  // may free the job
}

// Ends a transfer in flight with `failed_call` as its cause.
void NetworkThread::End(Job* job, const std::string& failed_call) {
  MarkCallFailed(*job->watch, failed_call);
  Finish(job, CURLE_FAILED_INIT);
}

// Sets `w.connect_overdue` when its connect has waited past kOverdueConnect while
// its host answers others: the host is overloaded, not down or far.
bool NetworkThread::ConnectOverdue(TransferWatch& w, Clock::time_point now) const {
  if (w.host.empty() || now - w.start <= kOverdueConnect || !client_.hosts.Answering(w.host)) return false;
  w.connect_overdue = true;
  return true;
}

// Sets `w.answer_overdue` when its request, sent on a new connection `pretransfer_us`
// after its start, has had no byte of an answer for longer than its host's answers
// take while the host answers others (HostLimit::AnswerOverdue).
bool NetworkThread::AnswerOverdue(TransferWatch& w, Clock::time_point now, curl_off_t pretransfer_us) {
  if (w.host.empty() || !w.may_end_overdue || !w.new_connection || w.answered || w.multiplexed || w.paused) {
    return false;
  }
  auto sent = w.start + std::chrono::microseconds(pretransfer_us);
  switch (client_.hosts.AnswerLateness(w.host, sent, now)) {
    case HostLimit::Lateness::kOverdue:
      w.answer_overdue = true;
      return true;
    case HostLimit::Lateness::kLate:
      // Idle connections of ours may hold the server's slots: they are shut, and the
      // server can take this one up. A server that is only slow loses idle
      // connections, not the request, nor any of its limit.
      ShutIdleTo(w.host);
      return false;
    case HostLimit::Lateness::kInTime:
      break;
  }
  return false;
}

// Ends the transfers that curl would let run past our limits: the TCP connection and
// the TLS handshake each have their own, and a transfer that receives nothing for the
// stall limit, or whose fetch is past its total limit, is ended in whatever phase it is.
void NetworkThread::Sweep(Clock::time_point now) {
  auto stall_limit = limits_.stall;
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
    if (!w.opened && pretransfer_us == 0 && connected_us == 0) {
      // Held back by the connection cap: its limits start once it leaves the queue,
      // and the fetch's total time does not count this wait.
      if (w.deadline != Clock::time_point::max()) w.deadline += now - w.start;
      w.start = w.last_byte = now;
      continue;
    }
    Abort abort = Abort::kNone;
    bool in_tls = w.tls_start != Clock::time_point{};
    if (pretransfer_us == 0 && in_tls) {
      if (now - w.tls_start > limits_.tls_handshake) abort = Abort::kTlsTimeout;
    } else if (pretransfer_us == 0 && connected_us == 0) {
      if (now - w.start > limits_.connect) abort = Abort::kConnectTimeout;
      else if (ConnectOverdue(w, now)) abort = Abort::kConnectTimeout;
    } else if (pretransfer_us > 0 && AnswerOverdue(w, now, pretransfer_us)) {
      abort = Abort::kAnswerOverdue;
    }
    if (abort == Abort::kNone && !w.paused && now - w.last_byte > stall_limit) abort = Abort::kStall;
    if (abort == Abort::kNone && now >= w.deadline) abort = Abort::kTotalTimeout;
    if (abort != Abort::kNone) ended.emplace_back(job, abort);
  }
  for (auto [job, abort] : ended) {
    job->watch->abort = abort;
    Finish(job, CURLE_OPERATION_TIMEDOUT);
  }
  for (Job* job : unreadable) End(job, "curl_easy_getinfo: cannot read the transfer's times");
}

}  // namespace qv::pager

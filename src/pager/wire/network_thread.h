#pragma once
// One network thread: a curl multi handle driven by epoll on a thread of its own.
// Fetches from any thread are queued to it, and it hands curl only the sockets that
// are ready, so its work per event does not grow with the transfers in flight.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "pager/limits/answer_budget.h"
#include "pager/limits/host_limit.h"
#include "pager/limits/limits.h"
#include "pager/wire/connection_gate.h"
#include "pager/wire/transfer_watch.h"

namespace qv::pager {

// Told once a transfer has ended, on the network thread.
class TransferDone {
 public:
  virtual void Ended(CURLcode result) = 0;

 protected:
  ~TransferDone() = default;
};

class NetworkThread;

// Which network thread alone keeps the connections to a host whose limit has dropped
// (a HostLimit key); none while the host is unlimited.
class HostHome {
 public:
  virtual const NetworkThread* HomeThread(const std::string& host) const = 0;

 protected:
  ~HostHome() = default;
};

// What the network threads of one client share.
struct ClientParts {
  const ClientLimits& limits;
  const HostLimit& hosts;
  AnswerBudget& budget;
  const HostHome& home;
  CURLSH* tls_sessions;  // every thread's transfers resume TLS sessions from it
};

class NetworkThread {
 public:
  // `client` gives the limits, the host limit and the answer budget;
  // `idle_connections` is this thread's share of the idle connections kept,
  // `max_connections` its share of the connections open at once. Starts the thread;
  // fails with "http client: <cause>" when its handles or event queue cannot be made.
  static Result<std::unique_ptr<NetworkThread>> Make(ClientParts client, long idle_connections,
                                                     long max_connections);
  // Stops and joins the thread. No transfer may be running.
  ~NetworkThread();
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // One transfer: `easy` with its options set, and who is told of its end.
  struct Job {
    CURL* easy;
    TransferWatch* watch;
    TransferDone* done;
  };

  // Queues `job` to run on this thread; `job` and what it points to must live until
  // its `done` is told. Never tells it before returning.
  void Submit(Job& job);

  // co_await thread.Run(easy, watch): runs the transfer, and the awaiting task goes
  // on on this network thread once it has ended.
  class RunAwaiter final : public TransferDone {
   public:
    RunAwaiter(NetworkThread& thread, CURL* easy, TransferWatch& watch) : thread_(thread), job_{easy, &watch, this} {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task) {
      task_ = task;
      thread_.Submit(job_);  // may resume the task on the network thread at once
    }
    CURLcode await_resume() const noexcept { return result_; }
    void Ended(CURLcode result) override {
      result_ = result;
      task_.resume();
    }

   private:
    NetworkThread& thread_;
    Job job_;
    std::coroutine_handle<> task_;
    CURLcode result_ = CURLE_OK;
  };
  RunAwaiter Run(CURL* easy, TransferWatch& watch) { return RunAwaiter(*this, easy, watch); }

  // co_await thread.Sleep(wait): the awaiting task goes on on this network thread once
  // `wait` has passed.
  class SleepAwaiter {
   public:
    SleepAwaiter(NetworkThread& thread, std::chrono::steady_clock::duration wait)
        : thread_(thread), due_(std::chrono::steady_clock::now() + wait) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> task) { thread_.WakeAt(due_, task); }
    void await_resume() const noexcept {}

   private:
    NetworkThread& thread_;
    std::chrono::steady_clock::time_point due_;
  };
  SleepAwaiter Sleep(std::chrono::steady_clock::duration wait) { return SleepAwaiter(*this, wait); }

  // Closes this thread's idle connections to `host` (a HostLimit key), soon, on the
  // network thread: their server may serve only a few connections at a time, and an
  // idle one holds one of them. From any thread.
  void CloseIdle(const std::string& host);

  // Whether the calling thread is this network thread.
  bool IsCurrent() const { return thread_.get_id() == std::this_thread::get_id(); }

  // Called on the network thread once `watch`'s transfer is about to send its
  // request: any connection it began is ready, and `multiplexes` if it speaks HTTP/2.
  static void ConnectionReady(TransferWatch& watch, bool multiplexes);

 private:
  NetworkThread(ClientParts client, long idle_connections, long max_connections);
  std::optional<Error> Start();
  void Loop();
  void Wake();
  void WakeAt(std::chrono::steady_clock::time_point due, std::coroutine_handle<> task);
  void ResumeSleepers();
  void KeptIdle(const TransferWatch& watch, curl_socket_t s);
  void InUse(curl_socket_t s);
  void ShutIdle();
  void ShutIdleTo(const std::string& host);
  static int OnCloseSocket(void* self, curl_socket_t s);
  void ResumePaused();
  int WaitMs(std::chrono::steady_clock::time_point next_sweep);
  // False once the thread is to stop. `woken`: the loop has read its wake-up, so the
  // next Submit writes another; between transfers' ends it has not, and the wake-up
  // still pending brings the loop round to what is queued after.
  bool StartQueued(bool woken);
  void Start(Job* job, std::chrono::steady_clock::time_point now);
  void Settle(TransferWatch& watch, bool multiplexes);
  void RunDueTimer();
  std::optional<std::string> KeepIdle();  // the failed call, if it failed
  void FinishDone();
  void ReadHeldAnswers();
  void Finish(Job* job, CURLcode result);
  void End(Job* job, const std::string& failed_call);
  void SocketAction(curl_socket_t fd, int mask);
  void Sweep(std::chrono::steady_clock::time_point now);
  bool ConnectOverdue(TransferWatch& w, std::chrono::steady_clock::time_point now) const;
  bool AnswerOverdue(TransferWatch& w, std::chrono::steady_clock::time_point now, curl_off_t pretransfer_us);
  static int OnSocket(CURL* easy, curl_socket_t s, int what, void* self, void* assigned);
  static int OnTimer(CURLM* multi, long timeout_ms, void* self);
  static int OnSocketOpened(void* watch, curl_socket_t s, curlsocktype purpose);

  const ClientParts client_;
  const ClientLimits limits_;
  const long idle_connections_;
  const long max_connections_;
  CURLM* multi_ = nullptr;
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd that Perform writes to when the thread may be asleep

  std::mutex mutex_;  // guards queue_, sleepers_, wake_pending_ and stopping_
  std::deque<Job*> queue_;
  std::vector<std::string> close_idle_;  // hosts whose idle connections are to close
  std::multimap<std::chrono::steady_clock::time_point, std::coroutine_handle<>> sleepers_;
  bool wake_pending_ = false;
  bool stopping_ = false;
  std::atomic<bool> room_{false};
  std::atomic<bool> queued_{false};  // queue_ holds a job  // the answer budget has room again

  // Network thread only.
  std::unordered_map<CURL*, Job*> active_;
  std::string socket_failure_;  // the epoll_ctl failure that made curl abort
  std::optional<std::chrono::steady_clock::time_point> timer_;  // curl's next timeout
  ConnectionGate<Job*> gate_;
  std::deque<Job*> released_;  // let through by the gate, to be started
  // The sockets of the connections that curl keeps idle in its cache, by host, and
  // the host of each; a socket leaves when a transfer takes it up or curl closes it.
  std::unordered_map<std::string, std::unordered_set<curl_socket_t>> idle_;
  std::unordered_map<curl_socket_t, std::string> idle_host_;
  // The sockets curl watches for transfers whose connections run TLS inside the TLS
  // of an https proxy, and whether such a transfer ended since they were last read
  // (see ReadHeldAnswers).
  std::unordered_set<curl_socket_t> nested_tls_;
  bool nested_tls_ended_ = false;

  std::thread thread_;  // last: it runs on everything above
};

}  // namespace qv::pager

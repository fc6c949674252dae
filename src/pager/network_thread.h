#pragma once
// One network thread: a curl multi handle driven by epoll on a thread of its own.
// Fetches from any thread are queued to it, and it hands curl only the sockets that
// are ready, so its work per event does not grow with the transfers in flight.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "pager/connection_gate.h"
#include "pager/shared_client.h"

namespace qv::pager {

// Name lookup and TCP connection; then the TLS handshake on its own.
inline constexpr std::chrono::seconds kConnectLimit{30};
inline constexpr std::chrono::seconds kTlsHandshakeLimit{10};

class NetworkThread {
 public:
  // `client` gives the limits and the answer budget; `idle_connections` is this
  // thread's share of the idle connections kept, `max_connections` its share of the
  // connections open at once. Starts the thread, which runs until the process ends.
  NetworkThread(SharedClient& client, long idle_connections, long max_connections);
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;

  // Runs `easy` on this thread and waits for its end.
  CURLcode Perform(CURL* easy, TransferWatch& watch);

  // Called on the network thread once `watch`'s transfer is about to send its
  // request: any connection it began is ready, and `multiplexes` if it speaks HTTP/2.
  static void ConnectionReady(TransferWatch& watch, bool multiplexes);

 private:
  struct Job {
    CURL* easy;
    TransferWatch* watch;
    // Set on the network thread, under `mu`: the waiter may destroy the job as soon
    // as it can take the lock again.
    std::mutex mu;
    std::condition_variable ended;
    std::optional<CURLcode> result;

    void Complete(CURLcode rc);
  };

  void Loop();
  void Wake();
  void ResumePaused();
  int WaitMs(std::chrono::steady_clock::time_point next_sweep) const;
  void StartQueued();
  void Start(Job* job, std::chrono::steady_clock::time_point now);
  void Settle(TransferWatch& watch, bool multiplexes);
  void RunDueTimer();
  void KeepIdle();
  void FinishDone();
  void Finish(Job* job, CURLcode result);
  void End(Job* job, const std::string& failed_call);
  void SocketAction(curl_socket_t fd, int mask);
  void Sweep(std::chrono::steady_clock::time_point now);
  bool ConnectOverdue(TransferWatch& w, std::chrono::steady_clock::time_point now) const;
  static int OnSocket(CURL* easy, curl_socket_t s, int what, void* self, void* assigned);
  static int OnTimer(CURLM* multi, long timeout_ms, void* self);
  static int OnSocketOpened(void* watch, curl_socket_t s, curlsocktype purpose);

  const SharedClient& client_;
  const long idle_connections_;
  const long max_connections_;
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;  // TLS sessions; touched on this thread only
  int epoll_ = -1;
  int wake_ = -1;  // an eventfd that Perform writes to when the thread may be asleep

  std::mutex mutex_;  // guards queue_ and wake_pending_
  std::deque<Job*> queue_;
  bool wake_pending_ = false;
  std::atomic<bool> room_{false};  // the answer budget has room again

  // Network thread only.
  std::unordered_map<CURL*, Job*> active_;
  std::string socket_failure_;  // the epoll_ctl failure that made curl abort
  std::optional<std::chrono::steady_clock::time_point> timer_;  // curl's next timeout
  ConnectionGate<Job*> gate_;
  std::deque<Job*> released_;  // let through by the gate, to be started
};

}  // namespace qv::pager

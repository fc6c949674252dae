#pragma once
// The one HTTP client of the process: a curl multi handle driven by one network
// thread, so that fetches from every thread share connections, the name cache and
// TLS sessions, and requests to an HTTP/2 server share one connection. The thread
// waits on epoll and hands curl only the sockets that are ready, so its work per
// event does not grow with the number of transfers in flight.
#include <curl/curl.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "pager/easy_options.h"
#include "pager/proxy.h"

namespace qv::pager {

// Why the network thread ended a transfer that curl itself would have let run.
// kCallFailed: a curl or epoll call failed; `failed_call` names it.
enum class Abort { kNone, kConnectTimeout, kTlsTimeout, kStall, kCallFailed };

// What the network thread and the transfer's callbacks share about one transfer.
// Touched only on the network thread while the transfer runs.
struct TransferWatch {
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_byte;  // callbacks set it on every byte
  std::chrono::steady_clock::time_point tls_start;  // when a TLS handshake began
  bool https = false;
  // The name the TLS server's certificate must carry, checked inside the handshake;
  // empty to leave it to curl's own check after the handshake.
  std::string tls_name;
  Abort abort = Abort::kNone;
  std::string failed_call;  // "curl_multi_socket_action: ...", with kCallFailed
};

class SharedClient {
 public:
  // Made on first use and never destroyed: a fatal exit may come at any moment,
  // from any thread, while transfers are running.
  static SharedClient& Get();

  // The proxy settings of the environment, read once.
  const ProxyEnv& Proxies() const { return proxies_; }

  // Sets the client's settings on a new easy handle; the caller adds the request.
  void Configure(EasyOptions& easy) const;

  // Runs `easy` on the network thread and waits for its end. `watch` must outlive
  // the call; its `https` field says whether the TLS handshake limit applies.
  CURLcode Perform(CURL* easy, TransferWatch& watch);

  // Seconds without a received byte after which a transfer is ended: the entry point
  // sets the bound the tool was built with, and tests shorten it.
  std::chrono::seconds StallLimit() const;
  void SetStallLimit(std::chrono::seconds limit);

  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

 private:
  struct Job;

  SharedClient();
  void Loop();
  int WaitMs(std::chrono::steady_clock::time_point next_sweep) const;
  void StartQueued();
  void RunDueTimer();
  void KeepIdle();
  void FinishDone();
  void Finish(Job* job, CURLcode result);
  void End(Job* job, const std::string& failed_call);
  void SocketAction(curl_socket_t fd, int mask);
  void Sweep(std::chrono::steady_clock::time_point now);
  static int OnSocket(CURL* easy, curl_socket_t s, int what, void* client, void* assigned);
  static int OnTimer(CURLM* multi, long timeout_ms, void* client);

  ProxyEnv proxies_;
  std::string ca_file_;  // SSL_CERT_FILE, when set
  std::string ca_dir_;   // SSL_CERT_DIR, when set
  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;

  int epoll_ = -1;
  int wake_ = -1;  // an eventfd that Perform writes to when the thread may be asleep

  mutable std::mutex mutex_;  // guards queue_, wake_pending_ and stall_limit_
  std::deque<Job*> queue_;
  bool wake_pending_ = false;
  std::chrono::seconds stall_limit_;

  // Network thread only.
  std::unordered_map<CURL*, Job*> active_;
  std::string socket_failure_;  // the epoll_ctl failure that made curl abort
  std::optional<std::chrono::steady_clock::time_point> timer_;  // curl's next timeout
};

}  // namespace qv::pager

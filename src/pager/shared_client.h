#pragma once
// The one HTTP client of the process: a few network threads (one a core, see
// NetworkThread), each driving a curl multi handle, so that fetches from every
// thread share connections, the name cache and TLS sessions, and requests to an
// HTTP/2 server share one connection.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pager/answer_budget.h"
#include "pager/easy_options.h"
#include "pager/host_limit.h"
#include "pager/proxy.h"

namespace qv::pager {

// Why the network thread ended a transfer that curl itself would have let run.
// kCallFailed: a curl or epoll call failed; `failed_call` names it.
enum class Abort { kNone, kConnectTimeout, kTlsTimeout, kStall, kTotalTimeout, kCallFailed };

class NetworkThread;

// What the network thread and the transfer's callbacks share about one transfer.
// Touched only on the network thread while the transfer runs.
struct TransferWatch {
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_byte;  // callbacks set it on every byte
  std::chrono::steady_clock::time_point tls_start;  // when a TLS handshake began
  // When the whole fetch, redirects included, must have ended; none when unset.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  bool https = false;
  // Whether curl has used a socket for the transfer: until then it waits for a
  // connection under the connection cap, and no limit runs.
  bool opened = false;
  // The name the TLS server's certificate must carry, checked inside the handshake;
  // empty to leave it to curl's own check after the handshake.
  std::string tls_name;
  Abort abort = Abort::kNone;
  std::string failed_call;  // "curl_multi_socket_action: ...", with kCallFailed
  bool paused = false;  // waits for room in the answer budget; no stall meanwhile
  // Where a multiplexed transfer's connection leads (proxy and origin); empty for one
  // that cannot multiplex. See ConnectionGate.
  std::string origin;
  bool opening = false;  // began a connection that is not yet ready
  // Between a new connection's socket and the request sent on it: an answer that
  // starts then is a proxy's answer to CONNECT (curl may open several, retrying).
  bool connecting = false;
  NetworkThread* thread = nullptr;  // the network thread running the transfer
  // The key of the transfer's host limit (see HostLimit), and whether its new
  // connection was ended as overdue there.
  std::string host;
  bool connect_overdue = false;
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

  // Runs `easy` on a network thread and waits for its end. `watch` must outlive
  // the call; its `https` field says whether the TLS handshake limit applies.
  CURLcode Perform(CURL* easy, TransferWatch& watch);

  // Seconds without a received byte after which a transfer is ended: the entry point
  // sets the bound the tool was built with, and tests shorten it.
  std::chrono::seconds StallLimit() const;
  void SetStallLimit(std::chrono::seconds limit);

  // What answers in flight may hold together.
  AnswerBudget& Budget() { return budget_; }

  // The requests in flight each host is given.
  HostLimit& Hosts() { return hosts_; }
  const HostLimit& Hosts() const { return hosts_; }

  // Seconds a whole fetch may take, redirects included, however steadily bytes come:
  // set and shortened the same way.
  std::chrono::seconds TotalLimit() const;
  void SetTotalLimit(std::chrono::seconds limit);

  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

 private:
  SharedClient();
  ~SharedClient();

  ProxyEnv proxies_;
  AnswerBudget budget_{kAnswerBudget};  // before the threads that wait on it
  HostLimit hosts_;
  std::string ca_file_;  // SSL_CERT_FILE, when set
  std::string ca_dir_;   // SSL_CERT_DIR, when set
  std::vector<std::unique_ptr<NetworkThread>> threads_;
  std::atomic<size_t> next_thread_{0};  // the network thread of the next caller thread

  mutable std::mutex mutex_;  // guards stall_limit_ and total_limit_
  std::chrono::seconds stall_limit_;
  std::chrono::seconds total_limit_;
};

}  // namespace qv::pager

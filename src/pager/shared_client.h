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
#include <optional>
#include <deque>
#include <string>
#include <vector>

#include "pager/answer_budget.h"
#include "pager/easy_options.h"
#include "pager/host_limit.h"
#include "pager/proxy.h"
#include "pager/transport.h"
#include "task/task.h"

namespace qv::pager {

// Why the network thread ended a transfer that curl itself would have let run.
// kCallFailed: a curl or epoll call failed; `failed_call` names it.
// kAnswerOverdue: a new connection's request got no byte of its answer while its host
// answered others (HostLimit::AnswerOverdue); it is sent again.
enum class Abort { kNone, kConnectTimeout, kTlsTimeout, kStall, kTotalTimeout, kCallFailed, kAnswerOverdue };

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
  // Its connection runs TLS inside the TLS of an https proxy (see NetworkThread).
  bool nested_tls = false;
  // The key of the transfer's host limit (see HostLimit), and whether its new
  // connection was ended as overdue there.
  std::string host;
  bool connect_overdue = false;
  // The transfer opened a connection of its own; a byte of its answer came (not a
  // tunnel's CONNECT answer); its connection speaks HTTP/2.
  bool new_connection = false;
  bool answered = false;
  bool multiplexed = false;
  // It may be ended when its answer is overdue (HostLimit::AnswerOverdue), as it may
  // still be sent again; and whether it was.
  bool may_end_overdue = false;
  bool answer_overdue = false;
  // We asked curl to close its connection at its end (HostLimit::KeepConnection);
  // whether curl kept it for another request.
  bool reuse_forbidden = false;
  bool connection_kept = false;
};

// The client's time limits, all set where the client is made.
struct ClientLimits {
  // Without a received byte, a transfer ends after `stall`.
  std::chrono::seconds stall{120};
  // A whole fetch, redirects included, however steadily bytes come. Crawlers bound a
  // download's total time, as sites tarpit them on purpose; a 15 MB page at 100 kB/s
  // still fits.
  std::chrono::seconds total{300};
  // Name lookup and TCP connection; then the TLS handshake on its own.
  std::chrono::seconds connect{30};
  std::chrono::seconds tls_handshake{10};
};

// Fetches in progress at once, at most: each holds an easy handle and its buffers
// (about 22 KiB) while it runs, so a run of 10,000 posts does not hold 10,000 of them.
// More wait their turn in order, holding only their address.
inline constexpr size_t kMaxFetchesAtOnce = 1024;

// An HTTP client: a few network threads (one a core, see NetworkThread), each driving
// a curl multi handle, so that fetches share connections, the name cache and TLS
// sessions, and requests to an HTTP/2 server share one connection. Made by the entry
// point (or a test) and passed to what fetches; it must outlive every fetch it runs.
class SharedClient final : public Transport {
 public:
  explicit SharedClient(ClientLimits limits = {}, size_t maxFetches = kMaxFetchesAtOnce);
  // Stops and joins the network threads. No fetch may be running.
  ~SharedClient() override;
  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

  // Transport: runs GetPage for `url`, now or once fewer than the maximum run.
  void Fetch(std::string url, FetchTarget& target) override;

  // The proxy settings of the environment, read once.
  const ProxyEnv& Proxies() const { return proxies_; }
  const ClientLimits& Limits() const { return limits_; }

  // Sets the client's settings on a new easy handle; the caller adds the request.
  void Configure(EasyOptions& easy) const;

  // The network thread for a transfer to `host` (a HostLimit key): every transfer that
  // may speak TLS goes to the first one, so an HTTP/2 server is reached over one
  // connection and TLS sessions resume from one cache. The others go round the
  // threads, but for a host whose limit has dropped: its transfers all go to one
  // thread, so that each finds the idle connections the last ones left in that
  // thread's cache, and no idle connection elsewhere holds one of the server's slots.
  NetworkThread& ThreadFor(bool tls, const std::string& host);
  // The one network thread of the transfers to a host whose limit has dropped (as
  // ThreadFor chooses it); none while the host is unlimited.
  const NetworkThread* HomeThread(bool tls, const std::string& host) const;

  // An easy handle for one request, reset and given back when the lease ends.
  class EasyLease {
   public:
    explicit EasyLease(SharedClient& client);
    ~EasyLease();
    EasyLease(const EasyLease&) = delete;
    EasyLease& operator=(const EasyLease&) = delete;
    CURL* get() const { return easy_; }

   private:
    SharedClient& client_;
    CURL* easy_;
  };

  // What answers in flight may hold together.
  AnswerBudget& Budget() { return budget_; }

  // The requests in flight each host is given.
  HostLimit& Hosts() { return hosts_; }
  const HostLimit& Hosts() const { return hosts_; }

  // Ends a request to `host` with `outcome` at its host limit (HostLimit::Done), and
  // returns whether it should be sent again. When the limit drops, every network
  // thread closes its idle connections to the host: each may hold one of the few
  // connections the server serves at a time, and the connections of the requests
  // still in flight are enough for the lower limit.
  bool HostDone(const std::string& host, HostLimit::Outcome outcome);

 private:
  struct Waiting {
    std::string url;
    FetchTarget* target;
  };
  std::optional<size_t> HomeIndex(bool tls, const std::string& host) const;
  task::Detached Run(std::string url, FetchTarget& target);
  void Pump();

  const ClientLimits limits_;
  const size_t max_fetches_;
  ProxyEnv proxies_;
  AnswerBudget budget_{kAnswerBudget};  // before the threads that wait on it
  HostLimit hosts_;
  std::string ca_file_;  // SSL_CERT_FILE, when set
  std::string ca_dir_;   // SSL_CERT_DIR, when set
  std::vector<std::unique_ptr<NetworkThread>> threads_;
  std::atomic<size_t> next_thread_{0};

  std::mutex mu_;  // guards what follows
  std::deque<Waiting> waiting_;
  size_t running_ = 0;
  bool pumping_ = false;  // a thread is starting waiting fetches
  std::vector<CURL*> idle_easy_;
};

}  // namespace qv::pager

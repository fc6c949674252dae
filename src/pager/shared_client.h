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

#include "pager/address/proxy.h"
#include "pager/limits/answer_budget.h"
#include "pager/limits/host_limit.h"
#include "pager/limits/limits.h"
#include "pager/transport.h"
#include "pager/wire/easy_options.h"
#include "pager/wire/network_thread.h"
#include "task/task.h"

namespace qv::pager {

// An HTTP client: a few network threads (one a core, see NetworkThread), each driving
// a curl multi handle, so that fetches share connections, the name cache and TLS
// sessions, and requests to an HTTP/2 server share one connection. Made by the entry
// point (or a test) and passed to what fetches; it must outlive every fetch it runs.
class SharedClient final : public Transport, private HostHome {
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
  const NetworkThread* HomeThread(bool tls, const std::string& host) const override;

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

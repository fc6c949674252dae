#pragma once
// The one HTTP client of the process: a few network threads (one a core, see
// NetworkThread), each driving a curl multi handle, so that fetches from every
// thread share connections and the name cache, every thread resumes TLS sessions
// from one cache, and requests to an HTTP/2 server share one connection.
//
// The way of one fetch, from Fetch(url) to curl_multi_add_handle. It may wait in
// five places, in this order, each for its own reason:
//  1. SharedClient::waiting_, while kMaxFetchesAtOnce fetches run: a running fetch
//     holds an easy handle and its buffers, a waiting one only its address. In order,
//     but a chain's fetch (Lane::kChain, the listing walk's next page) goes first.
//  2. GetPage parses the address and follows its redirects (kMaxRequests); each
//     request is one Exchange, whose tries the retry policy decides (NextStep).
//  3. The host limit's waiters (AdmissionTo, HostLimit::Admit), while the requests
//     in flight to its host (proxy, host and port) are at the host's limit: a small
//     server shown to be overloaded gets no more at once than it serves. In order.
//  4. NetworkThread::queue_, between the fetch's thread and the network thread that
//     owns the curl handles (ThreadFor): only that thread may add a transfer. The
//     thread takes the whole queue at each wake-up, and again after each transfer's
//     end it hands over, so that a request made there goes out before the next end
//     is handed over. An https origin's transfers go to
//     its home thread until one of its connections is known to speak HTTP/1.1. Any
//     other transfer of a chain goes to the first thread, which no other fetch takes.
//  5. The connection gate's held list (ConnectionGate::Admit), for an https origin
//     whose connection is still being set up: a transfer handed to curl then would
//     take that connection before it is known to multiplex, and fail. Its released
//     list (NetworkThread::released_) starts the held ones, in order, once the
//     connection is ready or failed, as no handle may be added inside curl's
//     callbacks.
// Then curl_multi_add_handle. Past it libcurl's connection cap
// (CURLMOPT_MAX_TOTAL_CONNECTIONS, this thread's share of the open-file budget) holds
// a transfer inside curl until a connection ends or comes free; no time limit runs
// until it has a socket (TransferWatch::opened).
//
// The forms an address takes on the way:
//  - the string given to Fetch, absolute, as the run found it;
//  - a Url (ParseUrl), a redirect's Location resolved against the last one
//    (ResolveReference);
//  - Url::Redacted(), its password left out, in every error text ("Get <address>: ");
//  - TransportAddress(): escaped, its host in ASCII (IDNA), without user part or
//    fragment, which curl is given (CURLOPT_URL) and a Referer carries; its authority
//    is the Host field;
//  - the host limit's key (RequestPlan::host): the proxy, if any, then the ASCII host
//    and the port, the scheme's default filled in; for https the connection gate's
//    origin is the same;
//  - the host and port connected to (the proxy's, through one), for connect errors.
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <deque>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/error.h"
#include "pager/address/proxy.h"
#include "pager/limits/answer_budget.h"
#include "pager/limits/host_limit.h"
#include "pager/limits/limits.h"
#include "pager/transport.h"
#include "pager/wire/easy_options.h"
#include "pager/wire/network_thread.h"
#include "pager/wire/tls_sessions.h"
#include "task/scope.h"
#include "task/task.h"

namespace qv::pager {

// An HTTP client: a few network threads (one a core, see NetworkThread), each driving
// a curl multi handle, so that fetches share connections and the name cache, TLS
// sessions resume from one cache, and requests to an HTTP/2 server share one
// connection. Made by the entry point (or a test) and passed to what fetches; it must
// outlive every fetch it runs.
class SharedClient final : public Transport, private HostHome {
 public:
  // Starts curl and the network threads; fails with "http client: <cause>" when they
  // cannot be had.
  static Result<std::unique_ptr<SharedClient>> Make(ClientLimits limits = {}, size_t maxFetches = kMaxFetchesAtOnce);
  // Waits until every fetch it was given, running or waiting, has handed its result
  // over (returned from FetchTarget::Fetched), then stops and joins the network
  // threads. So it must not run inside a FetchTarget or on a network thread.
  ~SharedClient() override;
  SharedClient(const SharedClient&) = delete;
  SharedClient& operator=(const SharedClient&) = delete;

  // Transport: runs GetPage for `url`, now or once fewer than the maximum run; a
  // chain's fetch before every fetch that waits.
  void Fetch(std::string url, FetchTarget& target) override;
  void FetchInLane(std::string url, FetchTarget& target, Lane lane) override;

  // The proxy settings of the environment, read once.
  const ProxyEnv& Proxies() const { return proxies_; }
  const ClientLimits& Limits() const { return limits_; }

  // Sets the client's settings on a new easy handle; the caller adds the request.
  void Configure(EasyOptions& easy) const;

  // The network thread for a transfer to `host` (a HostLimit key). A host whose limit
  // has dropped has one home thread: its transfers all go there, so that each finds
  // the idle connections the last ones left in that thread's cache, and no idle
  // connection elsewhere holds one of the server's slots. A transfer that
  // `may_multiplex` (to an https origin) goes to the origin's home thread too until a
  // connection to it is known to speak HTTP/1.1: an HTTP/2 server is then reached
  // over one connection, as a thread's multi handle shares its connections and its
  // connection gate holds the transfers while one is set up. Any other stays on the
  // network thread it was begun on (awake, with the connection the last answer left
  // idle), or goes round the threads. With kMinThreadsForAChainLane threads or more,
  // the first carries a chain's transfers alone and the others go round the rest.
  NetworkThread& ThreadFor(const std::string& host, bool may_multiplex, Lane lane = Lane::kAny);
  // The one network thread of the transfers to a host whose limit has dropped (as
  // ThreadFor chooses it); none while the host is unlimited.
  const NetworkThread* HomeThread(const std::string& host) const override;
  // A transfer to the https origin `origin` was answered on a connection that speaks
  // HTTP/2 (`multiplexed`) or HTTP/1.1: ThreadFor spreads the origin's transfers
  // over every thread while it speaks HTTP/1.1.
  void Answered(const std::string& origin, bool multiplexed);

  // An easy handle for one request, reset and given back when the lease ends; null
  // when none can be made.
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
  SharedClient(ClientLimits limits, size_t maxFetches);
  std::optional<Error> Start();

  struct Waiting {
    std::string url;
    FetchTarget* target;
    Lane lane;
  };
  size_t Home(const std::string& host) const;
  std::optional<size_t> HomeIndex(const std::string& host) const;
  bool SpeaksHttp1(const std::string& origin) const;
  task::Task<void> Run(std::string url, FetchTarget& target, Lane lane);
  void Pump();

  const ClientLimits limits_;
  const size_t max_fetches_;
  ProxyEnv proxies_;
  AnswerBudget budget_{kAnswerBudget};  // before the threads that wait on it
  HostLimit hosts_;
  std::string ca_file_;  // SSL_CERT_FILE, when set
  std::string ca_dir_;   // SSL_CERT_DIR, when set
  TlsSessions tls_sessions_;  // before the threads whose transfers use it
  std::vector<std::unique_ptr<NetworkThread>> threads_;
  std::atomic<size_t> next_thread_{0};
  // Owns every fetch's coroutine; the destructor joins it (see ~SharedClient).
  task::Scope fetches_;

  mutable std::shared_mutex origins_mu_;  // guards http1_origins_
  std::unordered_set<std::string> http1_origins_;  // https origins known to speak HTTP/1.1

  std::mutex mu_;  // guards what follows
  std::deque<Waiting> waiting_;
  size_t running_ = 0;
  bool pumping_ = false;  // a thread is starting waiting fetches
  std::vector<CURL*> idle_easy_;
};

}  // namespace qv::pager

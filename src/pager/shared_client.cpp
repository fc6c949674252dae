#include "pager/shared_client.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "log/log.h"
#include "pager/get_page.h"
#include "pager/wire/h2_stream_end.h"
#include "pager/wire/network_thread.h"
#include "pager/wire/open_files.h"

namespace qv::pager {
namespace {

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

size_t NetworkThreadCount() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxNetworkThreads);
}

}  // namespace

SharedClient::SharedClient(ClientLimits limits, size_t maxFetches)
    : limits_(limits), max_fetches_(std::max<size_t>(1, maxFetches)), proxies_(ProxyEnv::FromEnvironment()) {}

Result<std::unique_ptr<SharedClient>> SharedClient::Make(ClientLimits limits, size_t maxFetches) {
  std::unique_ptr<SharedClient> client(new SharedClient(limits, maxFetches));
  if (auto err = client->Start()) return *std::move(err);
  return client;
}

std::optional<Error> SharedClient::Start() {
  // OpenSSL must not tear itself down at exit while a network thread may still use it.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // Counted by curl: each client's call is matched by nothing, as the process ends
  // with its last client or without taking any apart.
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return Error{"http client: cannot start curl"};
  if (auto err = FrameWatchError()) return err;
  ca_file_ = Getenv("SSL_CERT_FILE");
  ca_dir_ = Getenv("SSL_CERT_DIR");
  if (auto err = tls_sessions_.Start()) return err;
  const size_t count = NetworkThreadCount();
  const long idle = std::max(1L, kIdleConnections / static_cast<long>(count));
  const long open = std::max(1L, ConnectionBudget(count) / static_cast<long>(count));
  for (size_t i = 0; i < count; ++i) {
    auto thread = NetworkThread::Make(ClientParts{limits_, hosts_, budget_, *this, tls_sessions_.Share()}, idle, open);
    if (!thread) return thread.error();
    threads_.push_back(std::move(*thread));
  }
  return std::nullopt;
}

// The fetches' coroutines run on the network threads and touch the client until they
// have handed their results over. A fetch still waiting is started by a running one
// before that one ends, so the scope's count cannot reach nothing while one waits.
SharedClient::~SharedClient() {
  fetches_.Join();
  threads_.clear();
  for (CURL* easy : idle_easy_) curl_easy_cleanup(easy);
}

void SharedClient::Configure(EasyOptions& easy) const {
  easy.Set(CURLOPT_NOSIGNAL, 1L);
  easy.Set(CURLOPT_PROTOCOLS_STR, "http,https");
  easy.Set(CURLOPT_FOLLOWLOCATION, 0L);
  easy.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  easy.Set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  easy.Set(CURLOPT_PATH_AS_IS, 1L);
  // The TCP phase and the TLS phase have their own limits (Sweep); this bounds both.
  easy.Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((limits_.connect + limits_.tls_handshake).count() * 1000));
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
  // An https proxy is verified against the same roots as the origin.
  if (!ca_file_.empty()) easy.Set(CURLOPT_PROXY_CAINFO, ca_file_.c_str());
  if (!ca_dir_.empty()) easy.Set(CURLOPT_PROXY_CAPATH, ca_dir_.c_str());
  // Proxies are chosen by us for every request; curl must not read the environment.
  easy.Set(CURLOPT_PROXY, "");
  easy.Set(CURLOPT_NOPROXY, "");
  easy.Set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
}

NetworkThread& SharedClient::ThreadFor(const std::string& host, bool may_multiplex, Lane lane) {
  if (auto home = HomeIndex(host)) return *threads_[*home];
  if (may_multiplex && !SpeaksHttp1(host)) return *threads_[Home(host)];
  // A chain's transfer has the first thread to itself: its answer is then never
  // handed over behind the posts' answers of the same burst.
  const size_t shared = threads_.size() >= kMinThreadsForAChainLane ? 1 : 0;
  if (lane == Lane::kChain) return *threads_[0];
  // A fetch begun on a network thread (a post's embed page, as a rule) stays there:
  // that thread is awake, where another would have to be woken, and it holds the
  // connection the last answer left idle.
  for (size_t i = shared; i < threads_.size(); ++i) {
    if (threads_[i]->IsCurrent()) return *threads_[i];
  }
  return *threads_[shared + next_thread_.fetch_add(1, std::memory_order_relaxed) % (threads_.size() - shared)];
}

void SharedClient::Answered(const std::string& origin, bool multiplexed) {
  if (multiplexed == !SpeaksHttp1(origin)) return;
  std::unique_lock lock(origins_mu_);
  if (multiplexed) http1_origins_.erase(origin);
  else http1_origins_.insert(origin);
}

bool SharedClient::SpeaksHttp1(const std::string& origin) const {
  std::shared_lock lock(origins_mu_);
  return http1_origins_.contains(origin);
}

bool SharedClient::HostDone(const std::string& host, HostLimit::Outcome outcome) {
  std::optional<size_t> before = hosts_.Limit(host);
  bool again = hosts_.Done(host, outcome);
  std::optional<size_t> after = hosts_.Limit(host);
  if (after && (!before || *after < *before)) {
    for (auto& thread : threads_) thread->CloseIdle(host);
  }
  return again;
}

size_t SharedClient::Home(const std::string& host) const { return std::hash<std::string>{}(host) % threads_.size(); }

std::optional<size_t> SharedClient::HomeIndex(const std::string& host) const {
  if (!hosts_.Limit(host)) return std::nullopt;
  return Home(host);
}

const NetworkThread* SharedClient::HomeThread(const std::string& host) const {
  auto home = HomeIndex(host);
  return home ? threads_[*home].get() : nullptr;
}

SharedClient::EasyLease::EasyLease(SharedClient& client) : client_(client), easy_(nullptr) {
  {
    std::lock_guard lock(client_.mu_);
    if (!client_.idle_easy_.empty()) {
      easy_ = client_.idle_easy_.back();
      client_.idle_easy_.pop_back();
    }
  }
  if (easy_ == nullptr) easy_ = curl_easy_init();
}

// The options a request set point into its own frame: they are cleared. The handle
// keeps its receive buffer for the next request.
SharedClient::EasyLease::~EasyLease() {
  if (easy_ == nullptr) return;
  curl_easy_reset(easy_);
  std::lock_guard lock(client_.mu_);
  client_.idle_easy_.push_back(easy_);
}

void SharedClient::Fetch(std::string url, FetchTarget& target) { FetchInLane(std::move(url), target, Lane::kAny); }

void SharedClient::FetchInLane(std::string url, FetchTarget& target, Lane lane) {
  {
    std::lock_guard lock(mu_);
    // Every later fetch of a chain waits for this one; a post's, only itself.
    if (lane == Lane::kChain) {
      waiting_.push_front({std::move(url), &target, lane});
    } else {
      waiting_.push_back({std::move(url), &target, lane});
    }
  }
  Pump();
}

// Starts waiting fetches while fewer than the maximum run. One thread at a time
// starts them, in a loop: a fetch that ends at once, inside its start, comes back
// here and finds the loop already running, so no stack grows with the fetches.
void SharedClient::Pump() {
  std::unique_lock lock(mu_);
  if (pumping_) return;
  pumping_ = true;
  while (running_ < max_fetches_ && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    ++running_;
    lock.unlock();
    fetches_.Spawn(Run(std::move(next.url), *next.target, next.lane));
    lock.lock();
  }
  pumping_ = false;
}

task::Task<void> SharedClient::Run(std::string url, FetchTarget& target, Lane lane) {
  Result<FetchedPage> page = co_await GetPage(*this, std::move(url), lane);
  {
    std::lock_guard lock(mu_);
    --running_;
  }
  Pump();
  target.Fetched(std::move(page));
}

}  // namespace qv::pager

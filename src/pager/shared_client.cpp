#include "pager/shared_client.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "log/log.h"
#include "pager/network_thread.h"
#include "pager/open_files.h"

#ifndef QUORVANE_STALL_SECONDS
#define QUORVANE_STALL_SECONDS 120
#endif

namespace qv::pager {
namespace {

constexpr std::chrono::seconds kStallLimit{QUORVANE_STALL_SECONDS};
// Crawlers bound a download's total time, as sites tarpit them on purpose; a 15 MB
// page at 100 kB/s still fits.
constexpr std::chrono::seconds kTotalLimit{300};
constexpr long kKeepAliveSeconds = 30;
constexpr long kIdleConnectionSeconds = 90;
// Idle connections kept, in all, shared out among the network threads.
constexpr long kIdleConnections = 100;
// Network threads: one a core, up to this many. Curl spends most of a plain
// HTTP/1.1 transfer's CPU on the thread that drives it, so with one thread alone
// that thread is what holds back many fetches at once.
constexpr unsigned kMaxNetworkThreads = 4;

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

size_t NetworkThreadCount() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxNetworkThreads);
}

}  // namespace

SharedClient& SharedClient::Get() {
  static SharedClient* client = new SharedClient();
  return *client;
}

SharedClient::SharedClient() : proxies_(ProxyEnv::FromEnvironment()), stall_limit_(kStallLimit), total_limit_(kTotalLimit) {
  // OpenSSL must not tear itself down at exit while a network thread may still use it.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) log::Fatal({"http client: cannot start curl"});
  ca_file_ = Getenv("SSL_CERT_FILE");
  ca_dir_ = Getenv("SSL_CERT_DIR");
  const size_t count = NetworkThreadCount();
  const long idle = std::max(1L, kIdleConnections / static_cast<long>(count));
  const long open = std::max(1L, ConnectionBudget(count) / static_cast<long>(count));
  for (size_t i = 0; i < count; ++i) threads_.push_back(std::make_unique<NetworkThread>(*this, idle, open));
}

SharedClient::~SharedClient() = default;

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
  // An https proxy is verified against the same roots as the origin.
  if (!ca_file_.empty()) easy.Set(CURLOPT_PROXY_CAINFO, ca_file_.c_str());
  if (!ca_dir_.empty()) easy.Set(CURLOPT_PROXY_CAPATH, ca_dir_.c_str());
  // Proxies are chosen by us for every request; curl must not read the environment.
  easy.Set(CURLOPT_PROXY, "");
  easy.Set(CURLOPT_NOPROXY, "");
  easy.Set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
}

// Every transfer that may speak TLS goes to the first thread: an HTTP/2 server is then
// reached over one connection, and TLS sessions are resumed from one cache. Every
// other transfer goes to its calling thread's own network thread, so that a thread's
// fetches one after another reuse the connection each left idle.
CURLcode SharedClient::Perform(CURL* easy, TransferWatch& watch) {
  thread_local size_t mine = next_thread_.fetch_add(1, std::memory_order_relaxed) % threads_.size();
  const bool tls = watch.https || !watch.tls_name.empty();
  return threads_[tls ? 0 : mine]->Perform(easy, watch);
}

std::chrono::seconds SharedClient::StallLimit() const {
  std::lock_guard lock(mutex_);
  return stall_limit_;
}

void SharedClient::SetStallLimit(std::chrono::seconds limit) {
  std::lock_guard lock(mutex_);
  stall_limit_ = limit;
}

std::chrono::seconds SharedClient::TotalLimit() const {
  std::lock_guard lock(mutex_);
  return total_limit_;
}

void SharedClient::SetTotalLimit(std::chrono::seconds limit) {
  std::lock_guard lock(mutex_);
  total_limit_ = limit;
}

}  // namespace qv::pager

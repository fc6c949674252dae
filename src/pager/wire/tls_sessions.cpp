/*
 * Builds a curl share for TLS sessions and supplies the mutexes that guard it. Start registers
 * this object as the callbacks' user data, so curl's calls come back through the static Lock and
 * Unlock to MutexOf.
 */
#include "pager/wire/tls_sessions.h"

#include <openssl/ssl.h>

#include <string>

namespace qv::pager {
namespace {

std::optional<Error> ShareError(CURLSHcode rc) {
  if (rc == CURLSHE_OK) return std::nullopt;
  return Error{std::string("http client: curl_share_setopt: ") + curl_share_strerror(rc)};
}

}  // namespace

TlsSessions::~TlsSessions() {
  // Cleanup itself calls Lock and Unlock, so it must run while locks_ still exists, as it does in
  // the destructor's body.
  if (share_ != nullptr) curl_share_cleanup(share_);
}

std::optional<Error> TlsSessions::Start() {
  share_ = curl_share_init();
  if (share_ == nullptr) return Error{"http client: out of memory"};
  // The network threads use the share at once, so it takes locks (curl_share_setopt(3)).
  if (auto err = ShareError(curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock))) return err;
  if (auto err = ShareError(curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock))) return err;
  if (auto err = ShareError(curl_share_setopt(share_, CURLSHOPT_USERDATA, this))) return err;
  return ShareError(curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION));
}

std::mutex& TlsSessions::MutexOf(curl_lock_data data) {
  auto index = static_cast<size_t>(data);
  // A value past the array falls back to mutex 0, for locking and unlocking alike.
  return locks_[index < locks_.size() ? index : 0];
}

// The access kind is ignored: shared readers exclude each other too.
void TlsSessions::Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<TlsSessions*>(self)->MutexOf(data).lock();
}

void TlsSessions::Unlock(CURL*, curl_lock_data data, void* self) {
  static_cast<TlsSessions*>(self)->MutexOf(data).unlock();
}

void AskForTickets(void* ssl_ctx) { SSL_CTX_clear_options(static_cast<SSL_CTX*>(ssl_ctx), SSL_OP_NO_TICKET); }

}  // namespace qv::pager

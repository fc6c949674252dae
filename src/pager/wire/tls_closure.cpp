#include "pager/wire/tls_closure.h"

#include <openssl/ssl.h>

namespace qv::pager {
namespace {

using Held = std::shared_ptr<TlsClosure>;  // what the SSL_CTX owns

void FreeHeld(void*, void* held, CRYPTO_EX_DATA*, int, long, void*) { delete static_cast<Held*>(held); }

// OpenSSL's ex-data indexes are the process's: one, taken at the first connection.
int HeldIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, &FreeHeld);
  return index;
}

Held* HeldBy(const SSL_CTX* ctx) { return static_cast<Held*>(SSL_CTX_get_ex_data(ctx, HeldIndex())); }

// An alert received: `ret` holds its level and description.
void OnTlsInfo(const SSL* ssl, int where, int ret) {
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (ret & 0xff) != SSL_AD_CLOSE_NOTIFY) return;
  if (Held* held = HeldBy(SSL_get_SSL_CTX(ssl))) (*held)->close_notify = true;
}

}  // namespace

bool WatchClosure(void* ssl_ctx) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  if (HeldIndex() < 0) return false;
  auto held = std::make_unique<Held>(std::make_shared<TlsClosure>());
  if (SSL_CTX_set_ex_data(ctx, HeldIndex(), held.get()) != 1) return false;
  held.release();  // freed with the context, by FreeHeld
  SSL_CTX_set_info_callback(ctx, &OnTlsInfo);
  return true;
}

std::shared_ptr<const TlsClosure> ClosureOf(CURL* easy) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return nullptr;
  }
  Held* held = HeldBy(SSL_get_SSL_CTX(static_cast<SSL*>(info->internals)));
  return held != nullptr ? *held : nullptr;
}

}  // namespace qv::pager

#pragma once
// The one TLS session cache of a client: a curl share of TLS sessions that every
// network thread's transfers use, so a connection set up on any thread resumes a
// session that another thread's handshake got (an abbreviated handshake, RFC 5246,
// section 7.3) rather than making a full one of its own.
#include <curl/curl.h>

#include <array>
#include <mutex>
#include <optional>

#include "base/error.h"

namespace qv::pager {

class TlsSessions {
 public:
  TlsSessions() = default;
  // No transfer may still use the share.
  ~TlsSessions();
  TlsSessions(const TlsSessions&) = delete;
  TlsSessions& operator=(const TlsSessions&) = delete;

  // Makes the share; fails with "http client: <cause>". Once, before Share().
  std::optional<Error> Start();
  // What CURLOPT_SHARE is given on every transfer, from any thread.
  CURLSH* Share() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void Unlock(CURL*, curl_lock_data data, void* self);
  std::mutex& MutexOf(curl_lock_data data);

  CURLSH* share_ = nullptr;
  // One lock for each kind of data curl locks in a share (the share itself and its
  // sessions): curl may hold one while it takes the other.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

// Lets a connection's handshake ask for a session ticket (RFC 5077), on its own
// SSL_CTX as the handshake begins. libcurl 7.88 turns tickets off for TLS 1.2, so a
// session resumes only from a server's own session cache, which many servers, nginx
// at its defaults among them, do not keep: every handshake was a full one.
void AskForTickets(void* ssl_ctx);

}  // namespace qv::pager

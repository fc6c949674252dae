#pragma once
// Whether a TLS peer ended its connection with a close_notify alert (RFC 8446,
// section 6.1; RFC 5246, section 7.2.1). curl 7.88 takes a TCP close without one for
// a clean end, and a body that runs to the connection's end is then complete only
// when the alert came (RFC 9112, section 9.8).
#include <curl/curl.h>

#include <memory>

namespace qv::pager {

// What one TLS connection has received of its closure. Touched on the network thread
// only: curl reads the alert there, and the transfer looks there once it has ended.
struct TlsClosure {
  bool close_notify = false;
};

// Called with a new connection's own SSL_CTX before its handshake: the context then
// keeps the connection's TlsClosure, which the alert sets. False when it cannot.
bool WatchClosure(void* ssl_ctx);

// The TlsClosure of the connection `easy` is reading now, shared so that it outlives
// the connection (curl frees its SSL objects before it reports the transfer's end);
// null on a connection without TLS or not watched.
std::shared_ptr<const TlsClosure> ClosureOf(CURL* easy);

}  // namespace qv::pager

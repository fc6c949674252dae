#pragma once
// The name a server's certificate must carry, checked by OpenSSL inside the TLS
// handshake, so that a misnamed certificate ends the handshake with an alert.
#include <string>

namespace qv::pager {

// Sets `name` (a host name in ASCII form, or an IP address) as the expected peer
// identity on the verification parameters of `ssl_ctx`, an OpenSSL SSL_CTX made for
// one connection. Returns false when OpenSSL refuses it.
bool ExpectPeerName(void* ssl_ctx, const std::string& name);

}  // namespace qv::pager

#include "pager/wire/tls_name.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace qv::pager {
namespace {

bool IsIpAddress(const std::string& name) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

}  // namespace

bool ExpectPeerName(void* ssl_ctx, const std::string& name) {
  // Each connection's SSL takes a copy of its context's parameters when it is made,
  // after this: the name holds for that connection alone.
  X509_VERIFY_PARAM* param = SSL_CTX_get0_param(static_cast<SSL_CTX*>(ssl_ctx));
  if (param == nullptr) return false;
  // An IPv6 address with a zone ("fe80::1%eth0") names the address alone.
  std::string bare = name.substr(0, name.find('%'));
  if (IsIpAddress(bare)) return X509_VERIFY_PARAM_set1_ip_asc(param, bare.c_str()) == 1;
  // A trailing dot names the same host; certificates hold names without it.
  std::string host = !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
  // As curl's own check after the handshake: a wildcard stands for a whole label.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

}  // namespace qv::pager

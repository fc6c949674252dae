#pragma once
// Proxy authentication past Basic: the challenges of a proxy's 407 answer that
// libcurl's own Digest, NTLM or Negotiate takes up.
#include <string>
#include <string_view>
#include <vector>

namespace qv::pager {

// One challenge of a Proxy-Authenticate value (RFC 9110, section 11.6.1:
// `auth-scheme [ 1*SP ( token68 / #auth-param ) ]`).
struct Challenge {
  std::string scheme;     // in lower case
  bool has_data = false;  // a token68 or auth-params follow the scheme
};

// The challenges of one Proxy-Authenticate value, in order: "Digest realm="a, b",
// nonce="n", NTLM, Negotiate YII=" gives digest (with data), ntlm, negotiate (with
// data).
std::vector<Challenge> ReadChallenges(std::string_view value);

// The schemes past Basic that this libcurl speaks, as CURLAUTH_ bits.
unsigned long ProxySchemesSpoken();

// What a 407's Proxy-Authenticate values ask for, as CURLAUTH_ bits among
// ProxySchemesSpoken(): `offered`, every such scheme; `continued`, the NTLM and
// Negotiate challenges that carry data, a later step of a handshake under way.
struct ProxyChallenge {
  unsigned long offered = 0;
  unsigned long continued = 0;
};
ProxyChallenge ReadProxyChallenge(const std::vector<std::string>& proxy_authenticate);

}  // namespace qv::pager

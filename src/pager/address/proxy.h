#pragma once
// Which proxy, if any, a request goes through, from the environment.
#include <optional>

#include "base/error.h"
#include "pager/address/url.h"

namespace qv::pager {

// Proxy settings as read from the environment (read once per process by the client).
struct ProxyEnv {
  std::string https_proxy;  // HTTPS_PROXY, else https_proxy
  std::string http_proxy;   // HTTP_PROXY, else http_proxy
  std::string no_proxy;     // NO_PROXY, else no_proxy
  std::string request_method;  // REQUEST_METHOD
  std::string http_proxy_from = "HTTP_PROXY";  // the variable `http_proxy` came from
  static ProxyEnv FromEnvironment();
};

// The proxy for a request to `target`: none (connect directly), a proxy address, or
// an error that fails the request ("invalid proxy address %q: %v", "invalid proxy
// URL port %q", the REQUEST_METHOD refusal).
Result<std::optional<Url>> ProxyFor(const ProxyEnv& env, const Url& target);

}  // namespace qv::pager

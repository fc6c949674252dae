#pragma once
// Every limit of the HTTP client, each with its reason: a new limit goes here.
#include <chrono>
#include <cstddef>

namespace qv::pager {

// The client's time limits, all set where the client is made.
struct ClientLimits {
  // Without a received byte, a transfer ends after `stall`.
  std::chrono::seconds stall{120};
  // A whole fetch, redirects included, however steadily bytes come. Crawlers bound a
  // download's total time, as sites tarpit them on purpose; a 15 MB page at 100 kB/s
  // still fits.
  std::chrono::seconds total{300};
  // Name lookup and TCP connection; then the TLS handshake on its own.
  std::chrono::seconds connect{30};
  std::chrono::seconds tls_handshake{10};
};

// Fetches in progress at once, at most: each holds an easy handle and its buffers
// (about 22 KiB) while it runs, so a run of 10,000 posts does not hold 10,000 of them.
// More wait their turn in order, holding only their address.
inline constexpr size_t kMaxFetchesAtOnce = 1024;

}  // namespace qv::pager

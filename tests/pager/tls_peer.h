#pragma once
// Our TLS server (servers/tls_peer.py), which records how each handshake ended and
// answers over HTTP/1.1.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pager/test_servers.h"
#include "support/process.h"

namespace qvtest {

// With certificate number `index` of `certs`.
class TlsPeer {
 public:
  TlsPeer(const fs::path& certs, int index)
      : record_((fs::create_directory(dir_.path() / "handshakes"), dir_.path() / "handshakes")),
        child_({Python(), "-B", ServersDir() + "/tls_peer.py",
                (certs / ("server" + std::to_string(index) + ".crt")).string(),
                (certs / ("server" + std::to_string(index) + ".key")).string(), record_.string()},
               true) {}
  std::string Url(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(child_.port()) + "/";
  }
  // How each handshake ended, in arrival order. The server may record a handshake
  // after the client has gone: waits (up to 10 s) until `count` are recorded.
  std::vector<std::string> Handshakes(size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      auto handshakes = Recorded(record_);
      if (handshakes.size() >= count || std::chrono::steady_clock::now() > deadline) return handshakes;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  TempDir dir_;
  fs::path record_;
  Child child_;
};

}  // namespace qvtest

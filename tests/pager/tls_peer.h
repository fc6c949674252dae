#pragma once
// Our TLS server (servers/tls_peer.py), which records how each handshake ended and
// answers over HTTP/1.1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pager/test_servers.h"
#include "support/process.h"
#include "support/wait.h"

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
    return ReadAtLeast(count, [this] { return Recorded(record_); });
  }

 private:
  TempDir dir_;
  fs::path record_;
  Child child_;
};

// Fetches through tools/fetch in child processes (the trusted roots are read once per
// process), trusting a test CA whose certificate 0 names "localhost" and 1 names
// 127.0.0.1, for TlsPeer and the other TLS servers of a suite.
class TlsPeerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new TempDir();
    MakeCertificates(certs_->path(), {"DNS:localhost", "IP:127.0.0.1"});
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }

  static Outcome Fetch(const std::vector<std::string>& urls) {
    return RunProgram(std::string(QV_BINARY_DIR) + "/tools/fetch", urls,
                      {"SSL_CERT_FILE=" + (certs_->path() / "ca.crt").string(), "SSL_CERT_DIR", "HTTPS_PROXY",
                       "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"});
  }

  static inline TempDir* certs_ = nullptr;
};

}  // namespace qvtest

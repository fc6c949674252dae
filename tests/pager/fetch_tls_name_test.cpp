// A certificate that does not name the address asked for ends the TLS handshake
// itself, with an alert the server sees; run through tools/fetch in child processes
// because the trusted roots are read once per process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pager/test_servers.h"
#include "pager/tls_peer.h"
#include "support/process.h"

namespace {

using qvtest::TlsPeer;

// Certificate 0 names "localhost", 1 names 127.0.0.1.
class FetchTlsNameTest : public qvtest::TlsPeerTest {};

TEST_F(FetchTlsNameTest, MisnamedCertificateFailsInsideTheHandshake) {
  struct Case {
    const char* name;
    int certificate;    // 0 names "localhost", 1 names 127.0.0.1
    std::string host;   // asked for
    std::string cause;  // "" when the fetch succeeds
  } cases[] = {
      {"IP address not named", 0, "127.0.0.1", "tls: failed to verify certificate: IP address mismatch"},
      {"host name not named", 1, "localhost", "tls: failed to verify certificate: hostname mismatch"},
      {"host name named", 0, "localhost", ""},
      {"IP address named", 1, "127.0.0.1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TlsPeer peer(certs_->path(), c.certificate);
    auto o = Fetch({peer.Url(c.host)});
    if (c.cause.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, "hello");
      EXPECT_EQ(peer.Handshakes(1), std::vector<std::string>{"ok"});
    } else {
      EXPECT_EQ(o.status, 1);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "Get " + peer.Url(c.host) + ": " + c.cause + "\n");
      // The client's alert ended the handshake: the server never saw it complete.
      EXPECT_EQ(peer.Handshakes(1), std::vector<std::string>{"failed: SSLV3_ALERT_BAD_CERTIFICATE"});
    }
  }
}

TEST_F(FetchTlsNameTest, EachConnectionChecksItsOwnName) {
  // One process, two servers, each certificate naming only the address used for it,
  // each address fetched twice (a reused connection and a resumed session): a name
  // that leaked from one connection to another would fail one of them.
  TlsPeer by_name(certs_->path(), 0);
  TlsPeer by_address(certs_->path(), 1);
  auto o = Fetch({by_name.Url("localhost"), by_address.Url("127.0.0.1"), by_name.Url("localhost"),
                  by_address.Url("127.0.0.1")});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "hellohellohellohello");
  for (const auto& handshake : by_name.Handshakes(1)) EXPECT_EQ(handshake, "ok");
  for (const auto& handshake : by_address.Handshakes(1)) EXPECT_EQ(handshake, "ok");
}

}  // namespace

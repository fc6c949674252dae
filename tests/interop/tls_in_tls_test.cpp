// Whole runs through an https proxy to an HTTP/2 origin: TLS to stunnel, a CONNECT
// tunnel through tinyproxy behind it, then TLS and HTTP/2 to the origin inside. The
// outer TLS layer reads whole records off the socket, so answers can sit decrypted
// inside the client with nothing left on the socket to wake it; origins that keep
// idle connections open then never close them to wake it either.
#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "interop/h2_servers.h"
#include "interop/interop.h"
#include "support/sanitizer.h"

namespace qvtest {
namespace {

const std::string kBase = "https://site.test:" + std::to_string(kTlsPort);

// Runs of each count, one after another against the same servers.
constexpr int kRepeats = 10;
const int kCounts[] = {24, 250};
// Far below the stall limit and any idle timeout here, so a run held by an answer
// left unread fails; the sanitizers slow the tool itself down.
const std::chrono::seconds kDeadline{kSanitizedAllocator ? 15 : 3};

// An origin that keeps idle connections open far longer than a run takes.
struct Origin {
  const char* name;
  bool lighttpd;  // else our h2 origin, which never closes an idle connection
};

const Origin kOrigins[] = {
    // Its default idle time is 5 s; servers are set to minutes as well.
    {"lighttpd_idle_300s", true},
    {"h2_origin", false},
};

void PrintTo(const Origin& o, std::ostream* os) { *os << o.name; }

class TlsInTlsTest : public ServersTest, public testing::WithParamInterface<Origin> {
 protected:
  TlsInTlsTest() : ServersTest({kTinyproxy, kLighttpd, kStunnel, kUnshare, "/usr/bin/setpriv"}) {}
};

TEST_P(TlsInTlsTest, EveryAnswerIsReadAsItArrives) {
  SampleSite site(ManyPosts(kBase, 250, 25));
  std::optional<Lighttpd> lighttpd;
  std::optional<H2Origin> h2;
  std::string ca;
  if (GetParam().lighttpd) {
    lighttpd.emplace(kTlsPort, site.port(), "server.max-keep-alive-idle = 300\n");
    ca = lighttpd->CaFile();
  } else {
    h2.emplace(kTlsPort, site.port(), std::vector<std::string>{});
    ca = h2->CaFile();
  }
  Tinyproxy plain;
  Stunnel proxy(plain.port());
  TempDir bundle;
  const std::string roots = (bundle.path() / "roots.pem").string();
  WriteFile(roots, ReadFile(ca) + ReadFile(proxy.CaFile()));
  for (int posts : kCounts) {
    for (int run = 1; run <= kRepeats; ++run) {
      SCOPED_TRACE(std::to_string(posts) + " posts, run " + std::to_string(run));
      auto start = std::chrono::steady_clock::now();
      Outcome o = RunWith(kTunnelTool, std::to_string(posts),
                          {"HTTPS_PROXY=" + proxy.Address(), "SSL_CERT_FILE=" + roots}, kDeadline);
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      std::cout << GetParam().name << ": " << posts << " posts in " << took.count() << " s\n";
      ASSERT_FALSE(o.timed_out) << "not complete after " << kDeadline.count() << " s";
      ExpectComplete(o, kBase, "site.test", static_cast<size_t>(posts));
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Origins, TlsInTlsTest, testing::ValuesIn(kOrigins),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvtest

// Whole runs against small file servers as Debian ships them, which cannot take
// hundreds of connections at once: a short listen queue drops or resets the rest, or
// the kernel accepts them and they wait unserved behind the server's few slots.
#include <chrono>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "interop/h2_servers.h"
#include "interop/interop.h"

namespace qvtest {
namespace {

// Posts enough that every server here has far more connections arrive at once
// than it takes.
constexpr int kManyPosts = 250;

// lighttpd serving the pages' folder as static files, at its defaults.
std::vector<std::string> LighttpdCommand(const std::string&, int, const std::string& config) {
  return {kLighttpd, "-D", "-f", config, "-m", kLighttpdModules};
}
std::string LighttpdConfig(const std::string& folder, int port) {
  return "server.document-root = \"" + folder + "\"\n"
         "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) + "\n"
         "index-file.names = (\"index.html\")\nmimetype.assign = (\"\" => \"text/html\")\n";
}

struct SmallServer {
  const char* name;
  std::string program;
  FileServer::Command command;
  FileServer::Config config = nullptr;
  // Against a hang: these runs end in seconds.
  std::chrono::seconds deadline{120};
};

const SmallServer kServers[] = {
    // A listen queue of 5, a thread a connection, HTTP/1.0: one connection a request.
    {"python_http_server", "/usr/bin/python3",
     [](const std::string& folder, int port, const std::string&) -> std::vector<std::string> {
       return {"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
               "--directory", folder};
     }},
    // A listen queue of 9 and a process a connection.
    {"busybox_httpd", "/bin/busybox",
     [](const std::string& folder, int port, const std::string&) -> std::vector<std::string> {
       return {"/bin/busybox", "httpd", "-f", "-p", "127.0.0.1:" + std::to_string(port), "-h", folder};
     }},
    // Serves 16 connections at a time; the kernel queues hundreds more behind them,
    // unrefused and unanswered. A test of exactly that limit.
    {"lighttpd_16_connections", kLighttpd, LighttpdCommand,
     [](const std::string& folder, int port) { return LighttpdConfig(folder, port) + "server.max-connections = 16\n"; },
     std::chrono::seconds(30)},
    // At its defaults: 100 connections at a time, each kept open while idle for 120 s,
    // and no more accepted meanwhile.
    {"waitress", "/usr/bin/waitress-serve",
     [](const std::string& folder, int port, const std::string&) -> std::vector<std::string> {
       return {"/usr/bin/python3", QV_SOURCE_DIR "/tests/interop/waitress_site.py", folder, std::to_string(port)};
     },
     nullptr, std::chrono::seconds(30)},
};

void PrintTo(const SmallServer& s, std::ostream* os) { *os << s.name; }

class SmallServersTest : public ServersTest, public testing::WithParamInterface<SmallServer> {
 protected:
  SmallServersTest() : ServersTest({GetParam().program, "/usr/bin/setpriv"}) {}
};

// The host's limit drops as it refuses, resets or leaves unanswered new connections,
// and the requests it did not process go again: the run completes with every post.
TEST_P(SmallServersTest, ARunOfManyPostsCompletes) {
  const std::string base = "http://127.0.0.1:" + std::to_string(kTlsPort);
  FileServer server(GetParam().command, GetParam().config, kTlsPort, base, kManyPosts);
  auto start = std::chrono::steady_clock::now();
  Outcome o = RunProgram(kPlainTool, {std::to_string(kManyPosts)}, NoProxy(), GetParam().deadline);
  ASSERT_FALSE(o.timed_out) << "no end after " << GetParam().deadline.count() << " s";
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::cout << GetParam().name << ": " << kManyPosts << " posts in " << took.count() << " s\n";
  ASSERT_EQ(o.status, 0) << o.err.substr(o.err.size() > 3000 ? o.err.size() - 3000 : 0);
  CheckGallery(o.out, base, "127.0.0.1", kManyPosts);
  EXPECT_TRUE(o.err.ends_with(" END\n")) << o.err.substr(o.err.size() > 300 ? o.err.size() - 300 : 0);
}

// privoxy in front of lighttpd at its defaults: past its 128 clients privoxy answers
// "503 Too many open connections" and closes, which lowers the limit, and the request
// goes again. Without that, the run failed with "connection reset by peer".
class SmallServersProxyTest : public ServersTest {
 protected:
  SmallServersProxyTest() : ServersTest({kPrivoxy, kLighttpd, "/usr/bin/setpriv"}) {}
};

TEST_F(SmallServersProxyTest, ARunOfManyPostsThroughAProxyOfFewClientsCompletes) {
  constexpr int kPosts = 500;  // four times the proxy's clients, so that it turns many away
  const std::string base = "http://timestream.example:" + std::to_string(kTlsPort);
  const int origin_port = FreePort();
  FileServer origin(LighttpdCommand, LighttpdConfig, origin_port, base, kPosts);
  Privoxy proxy(origin_port);
  Outcome o = RunProgram(kProxiedTool, {std::to_string(kPosts)}, NoProxy({"HTTP_PROXY=" + proxy.Address()}),
                         std::chrono::seconds(30));
  ASSERT_FALSE(o.timed_out) << "no end after 30 s";
  ASSERT_EQ(o.status, 0) << o.err.substr(o.err.size() > 3000 ? o.err.size() - 3000 : 0);
  CheckGallery(o.out, base, "timestream.example", kPosts);
}

INSTANTIATE_TEST_SUITE_P(Servers, SmallServersTest, testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qvtest

#pragma once
// HTTP/2 origins that allow few streams or end their connections early, and CONNECT
// proxies other than squid, each started by a test on 127.0.0.1 in a folder of its
// own and stopped when the object goes: lighttpd at its defaults in front of the
// sample site, our Python h2 origin (tests/pager/servers/h2_origin.py), tinyproxy at
// Debian's defaults, and stunnel putting TLS in front of tinyproxy.
#include <string>
#include <vector>

#include "interop/servers.h"

namespace qvtest {

inline const std::string kTinyproxy = "/usr/bin/tinyproxy";
inline const std::string kLighttpd = "/usr/sbin/lighttpd";
inline const std::string kLighttpdModules = "/usr/lib/lighttpd";
inline const std::string kStunnel = "/usr/bin/stunnel4";
inline const std::string kUnshare = "/usr/bin/unshare";

// lighttpd over TLS on `port` (a certificate from a test CA for "localhost",
// "site.test" and 127.0.0.1), passing every request on to the sample site at
// `site_port`. Its HTTP/2 settings are its own defaults: 8 streams a connection.
// `extra` is added to its configuration (settings of a test).
class Lighttpd : public Server {
 public:
  Lighttpd(int port, int site_port, const std::string& extra = "") {
    MakeCertificates(dir(), {"DNS:localhost,DNS:site.test,IP:127.0.0.1"});
    WriteFile(dir() / "server.pem", ReadFile(dir() / "server0.crt") + ReadFile(dir() / "server0.key"));
    const std::string site = "127.0.0.1:" + std::to_string(site_port);
    std::string conf =
        "server.modules = (\"mod_proxy\", \"mod_openssl\")\n"
        "server.document-root = \"" + dir().string() + "\"\n"
        "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(port) + "\n"
        "server.errorlog = \"" + File("error.log") + "\"\n"
        "ssl.engine = \"enable\"\nssl.pemfile = \"" + File("server.pem") + "\"\n"
        "proxy.server = (\"\" => ((\"host\" => \"127.0.0.1\", \"port\" => " + std::to_string(site_port) + ")))\n"
        "proxy.header = (\"map-host-request\" => (\"-\" => \"" + site + "\"))\n" + extra;
    WriteFile(dir() / "lighttpd.conf", conf);
    Start({kLighttpd, "-D", "-f", File("lighttpd.conf"), "-m", kLighttpdModules}, port, dir() / "error.log");
  }
  std::string CaFile() const { return File("ca.crt"); }
};

// tinyproxy with Debian's default settings, on a port of its own. "site.test"
// resolves to 127.0.0.1 through the proxy's own hosts file, bound over /etc/hosts in
// a mount namespace of its own (a loopback name would bypass the proxy).
class Tinyproxy : public Server {
 public:
  Tinyproxy() : port_(FreePort()) {
    WriteFile(dir() / "hosts", "127.0.0.1 localhost\n127.0.0.1 site.test\n");
    std::string conf =
        "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 600\n"
        "DefaultErrorFile \"/usr/share/tinyproxy/default.html\"\n"
        "StatFile \"/usr/share/tinyproxy/stats.html\"\n"
        "LogFile \"" + File("tinyproxy.log") + "\"\nLogLevel Info\nMaxClients 100\n"
        "Allow 127.0.0.1\nAllow ::1\nViaProxyName \"tinyproxy\"\n";
    WriteFile(dir() / "tinyproxy.conf", conf);
    WriteFile(dir() / "tinyproxy.log", "");
    Start({kUnshare, "--map-root-user", "--mount", "/bin/sh", "-c",
           "mount --bind \"$0\" /etc/hosts && exec \"$@\"", File("hosts"), kTinyproxy, "-d", "-c",
           File("tinyproxy.conf")},
          port_, dir() / "tinyproxy.log");
  }
  int port() const { return port_; }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Tunnels opened to `authority`, as the proxy logged them.
  size_t Tunnels(const std::string& authority) const {
    size_t n = 0;
    for (const auto& line : LogLines(dir() / "tinyproxy.log", 0))
      if (line.find("CONNECT " + authority) != std::string::npos) ++n;
    return n;
  }

 private:
  int port_;
};

// stunnel taking TLS on a port of its own and passing the plain stream on to
// `plain_port`: an https proxy made of a plain one. Its certificate, for 127.0.0.1,
// comes from a CA of its own; CaFile() and CaDir() give that CA as a file and as a
// hashed folder.
class Stunnel : public Server {
 public:
  explicit Stunnel(int plain_port) : port_(FreePort()) {
    // A CA named apart from the origins' test CA: a store looks issuers up by name.
    const std::string d = dir().string();
    Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Proxy Test CA", "-keyout",
             d + "/ca.key", "-out", d + "/ca.crt"});
    Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Proxy Test Server", "-keyout", d + "/server.key",
             "-out", d + "/server.csr"});
    WriteFile(dir() / "server.cnf", "subjectAltName=IP:127.0.0.1\n");
    Openssl({"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", d + "/server.cnf", "-out", d + "/server.crt"});
    fs::create_directories(dir() / "ca");
    fs::copy_file(dir() / "ca.crt", dir() / "ca" / "ca.pem");
    Outcome o = RunProgram("/usr/bin/openssl", {"rehash", (dir() / "ca").string()});
    if (o.status != 0) throw std::runtime_error("openssl rehash failed: " + o.err);
    std::string conf =
        "foreground = quiet\npid =\noutput = " + File("stunnel.log") + "\n"
        "[proxy]\naccept = 127.0.0.1:" + std::to_string(port_) + "\n"
        "connect = 127.0.0.1:" + std::to_string(plain_port) + "\n"
        "cert = " + File("server.crt") + "\nkey = " + File("server.key") + "\n";
    WriteFile(dir() / "stunnel.conf", conf);
    WriteFile(dir() / "stunnel.log", "");
    Start({kStunnel, File("stunnel.conf")}, port_, dir() / "stunnel.log");
  }
  std::string Address() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string CaFile() const { return File("ca.crt"); }
  std::string CaDir() const { return File("ca"); }

 private:
  int port_;
};

// Our HTTP/2 origin on `port`, passing requests on to the sample site at `site_port`,
// with h2_origin.py's `options` (--goaway-after, --max-streams, --refuse-every).
class H2Origin {
 public:
  H2Origin(int port, int site_port, const std::vector<std::string>& options) {
    MakeCertificates(dir_.path(), {"DNS:localhost,DNS:site.test,IP:127.0.0.1"});
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, "-B", QV_SOURCE_DIR "/tests/pager/servers/h2_origin.py",
                                     std::to_string(port), (dir_.path() / "server0.crt").string(),
                                     (dir_.path() / "server0.key").string(), std::to_string(site_port)};
    argv.insert(argv.end(), options.begin(), options.end());
    child_.emplace(argv, true);
  }
  std::string CaFile() const { return (dir_.path() / "ca.crt").string(); }

 private:
  TempDir dir_;
  std::optional<Child> child_;  // declared last: stopped before its folder goes
};

}  // namespace qvtest

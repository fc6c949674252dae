#pragma once
// squid and Apache httpd as Debian ships them, each started by a test on 127.0.0.1
// with its own configuration and files in a temporary folder, run as an ordinary
// user (nobody, when the test runs as root) and stopped when the object goes.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pager/nginx_server.h"
#include "support/process.h"
#include "support/wait.h"

namespace qvtest {

inline const std::string kSquid = "/usr/sbin/squid";
inline const std::string kApache = "/usr/sbin/apache2";
inline const std::string kHtpasswd = "/usr/bin/htpasswd";
inline const std::string kNcsaAuth = "/usr/lib/squid/basic_ncsa_auth";
inline const std::string kDigestAuth = "/usr/lib/squid/digest_file_auth";
inline const std::string kPrivoxy = "/usr/sbin/privoxy";
inline const std::string kApacheModules = "/usr/lib/apache2/modules";

// The programs of `programs` that are not installed, as one message ("" when all are).
inline std::string MissingPrograms(const std::vector<std::string>& programs) {
  std::string missing;
  for (const auto& p : programs)
    if (access(p.c_str(), X_OK) != 0) missing += (missing.empty() ? "" : ", ") + p;
  return missing.empty() ? "" : "not installed: " + missing + " (scripts/install-deps installs them)";
}

// Where the test runs as root, servers run as nobody: they own their folder, and
// the command is started through setpriv with that user's ids and no other groups.
class RunAs {
 public:
  RunAs() {
    if (geteuid() != 0) return;
    const passwd* pw = getpwnam("nobody");
    if (pw == nullptr) throw std::runtime_error("no user nobody to run the servers as");
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
  }
  // Hands `dir` and everything in it to the user.
  void HandOver(const fs::path& dir) const {
    if (!uid_) return;
    auto own = [&](const fs::path& p) {
      if (lchown(p.c_str(), *uid_, gid_) != 0) throw std::runtime_error("cannot chown " + p.string());
    };
    own(dir);
    for (const auto& e : fs::recursive_directory_iterator(dir)) own(e.path());
  }
  std::vector<std::string> Command(std::vector<std::string> argv) const {
    if (!uid_) return argv;
    std::vector<std::string> out = {"/usr/bin/setpriv", "--reuid=" + std::to_string(*uid_),
                                    "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  }

 private:
  std::optional<uid_t> uid_;
  gid_t gid_ = 0;
};

// A server process of a test: started in its folder, waited for until `port`
// accepts connections (or fails with its own log), stopped by SIGTERM.
class Server {
 protected:
  void Start(const std::vector<std::string>& argv, int port, const fs::path& log) {
    run_as_.HandOver(dir_.path());
    child_.emplace(run_as_.Command(argv), false);
    if (!WaitForServer({port}, std::chrono::seconds(15)))
      throw std::runtime_error(argv[0] + " did not start: " + ReadFile(log));
  }
  const fs::path& dir() const { return dir_.path(); }
  std::string File(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  TempDir dir_;
  RunAs run_as_;
  std::optional<Child> child_;  // declared last: stopped before its folder goes
};

// squid as a forward proxy. Requests for timestream.example go to the sample site
// at `site_port` as their origin server; "site.test" resolves to 127.0.0.1 through
// the proxy's own hosts file, and no other name resolves (its name server is a
// loopback address where none listens). Every request needs the credentials of
// `user`: Basic ones, checked by squid's basic_ncsa_auth helper, or with `digest`
// Digest ones alone, checked by its digest_file_auth helper.
class Squid : public Server {
 public:
  Squid(int site_port, const std::string& user, const std::string& password, bool digest = false)
      : port_(FreePort()) {
    WriteFile(dir() / "hosts", "127.0.0.1 site.test\n");
    std::string auth;
    if (digest) {
      // The helper's plain form of the file: "user:password".
      WriteFile(dir() / "passwd", user + ":" + password + "\n");
      auth = "auth_param digest program " + kDigestAuth + " " + File("passwd") + "\n"
             "auth_param digest children 1\nauth_param digest realm quorvane-test\n";
    } else {
      Outcome o = RunProgram(kHtpasswd, {"-b", "-c", "-m", File("passwd"), user, password});
      if (o.status != 0) throw std::runtime_error("htpasswd failed: " + o.err);
      auth = "auth_param basic program " + kNcsaAuth + " " + File("passwd") + "\n"
             "auth_param basic children 1\nauth_param basic realm quorvane-test\n";
    }
    std::string conf =
        "http_port 127.0.0.1:" + std::to_string(port_) + "\n"
        "visible_hostname quorvane-test\n"
        "pid_filename " + File("squid.pid") + "\n"
        "cache_log " + File("cache.log") + "\n"
        "coredump_dir " + dir().string() + "\n"
        "logformat requests %rm %ru %>Hs %un %Ss\n"
        "access_log stdio:" + File("access.log") + " requests\n"
        "buffered_logs off\nlogfile_rotate 0\ncache_store_log none\nnetdb_filename none\n"
        "pinger_enable off\nshutdown_lifetime 0 seconds\ncache deny all\n"
        "hosts_file " + File("hosts") + "\ndns_nameservers 127.0.0.1\n"
        "acl site dstdomain timestream.example\n"
        "cache_peer 127.0.0.1 parent " + std::to_string(site_port) + " 0 no-query no-digest originserver name=site\n"
        "cache_peer_access site allow site\ncache_peer_access site deny all\n"
        "never_direct allow site\n"
        + auth +
        "acl users proxy_auth REQUIRED\nhttp_access deny !users\nhttp_access allow all\n";
    WriteFile(dir() / "squid.conf", conf);
    Start({kSquid, "-N", "-f", File("squid.conf")}, port_, dir() / "cache.log");
  }
  std::string Address(const std::string& credentials = "") const {
    return "http://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + std::to_string(port_);
  }
  // "METHOD URL STATUS USER RESULT" for each request, once there are `lines`; the
  // lines of connections closed before a request (the start-up probes) left out.
  std::vector<std::string> AccessLog(size_t lines) const {
    return LogLines(dir() / "access.log", lines, "- error:transaction-end-before-headers ");
  }

 private:
  int port_;
};

// Apache httpd over TLS on `port` (a certificate from a test CA for "localhost"
// and "site.test"), speaking `protocols` ("h2 http/1.1", or "http/1.1" alone),
// with gzip on for HTML, passing every request on to the sample site at
// `site_port` but for /old/..., which it redirects (301) to /....
class Apache : public Server {
 public:
  Apache(int port, int site_port, const std::string& protocols) : port_(port) {
    MakeCertificates(dir(), {"DNS:localhost,DNS:site.test,IP:127.0.0.1"});
    std::string modules;
    for (std::string m : {"mpm_event", "authz_core", "alias", "filter", "deflate", "ssl", "http2", "proxy",
                          "proxy_http"})
      modules += "LoadModule " + m + "_module " + kApacheModules + "/mod_" + m + ".so\n";
    const std::string site = "http://127.0.0.1:" + std::to_string(site_port) + "/";
    std::string conf =
        modules + "ServerRoot " + dir().string() + "\nDefaultRuntimeDir " + dir().string() + "\n"
        "PidFile " + File("httpd.pid") + "\nErrorLog " + File("error.log") + "\nLogLevel warn\n"
        "ServerName site.test\nListen 127.0.0.1:" + std::to_string(port_) + "\n"
        "StartServers 1\nServerLimit 1\nThreadsPerChild 64\nMaxRequestWorkers 64\n"
        "LogFormat \"%H %m %U%q %>s %{Content-Encoding}o %{Referer}i\" requests\n"
        "CustomLog " + File("access.log") + " requests\n"
        "Protocols " + protocols + "\n"
        "SSLEngine on\nSSLProtocol TLSv1.2\n"
        "SSLCertificateFile " + File("server0.crt") + "\nSSLCertificateKeyFile " + File("server0.key") + "\n"
        "AddOutputFilterByType DEFLATE text/html\n"
        "Redirect 301 /old/ /\n"
        "ProxyPass /old/ !\nProxyPass / " + site + "\n"
        "<Location />\n  Require all granted\n</Location>\n";
    WriteFile(dir() / "httpd.conf", conf);
    Start({kApache, "-DFOREGROUND", "-f", File("httpd.conf")}, port_, dir() / "error.log");
  }
  std::string CaFile() const { return File("ca.crt"); }
  // "PROTOCOL METHOD TARGET STATUS CONTENT-ENCODING REFERER" for each request, once there are `lines`.
  std::vector<std::string> AccessLog(size_t lines) const { return LogLines(dir() / "access.log", lines); }

 private:
  int port_;
};

// A small static file server of a Debian package, serving the sample site's pages
// for a run of up to `posts` posts, with links under `base`, on 127.0.0.1:`port`.
// `config`, when given, makes the text of its configuration file from the pages'
// folder and the port; `command` makes its command line from the pages' folder, the
// port and that file's path. What it writes goes to a log file.
class FileServer : public Server {
 public:
  using Command = std::vector<std::string> (*)(const std::string& folder, int port, const std::string& config);
  using Config = std::string (*)(const std::string& folder, int port);
  FileServer(Command command, Config config, int port, const std::string& base, int posts) {
    const std::string pages = File("www");
    Outcome o = RunProgram("/usr/bin/python3",
                           {QV_SOURCE_DIR "/tests/interop/static_site.py", pages, base, std::to_string(posts)});
    if (o.status != 0) throw std::runtime_error("static_site.py failed: " + o.err);
    if (config != nullptr) WriteFile(dir() / "server.conf", config(pages, port));
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >" + File("server.log") + " 2>&1"};
    for (auto& a : command(pages, port, File("server.conf"))) argv.push_back(a);
    Start(argv, port, dir() / "server.log");
  }
};

// privoxy at its defaults (128 clients at a time: past them it answers "503 Too many
// open connections" and closes), passing every request on to the HTTP server at
// `upstream_port` as its parent proxy, whatever the host.
class Privoxy : public Server {
 public:
  explicit Privoxy(int upstream_port) : port_(FreePort()) {
    std::string conf = "listen-address 127.0.0.1:" + std::to_string(port_) + "\n"
                       "forward / 127.0.0.1:" + std::to_string(upstream_port) + "\n"
                       "confdir " + dir().string() + "\nlogdir " + dir().string() + "\n";
    WriteFile(dir() / "privoxy.conf", conf);
    Start({"/bin/sh", "-c", "exec \"$0\" \"$@\" >\"" + File("privoxy.log") + "\" 2>&1", kPrivoxy, "--no-daemon",
           File("privoxy.conf")},
          port_, dir() / "privoxy.log");
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
};

}  // namespace qvtest

#pragma once
// nginx started as an ordinary process with its own files in a temporary folder, and
// the small pieces a test server needs: a temporary folder and a free port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support/process.h"
#include "../support/wait.h"

namespace qvtest {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& p, const std::string& text) {
  fs::path tmp = p.string() + ".tmp";
  std::ofstream(tmp, std::ios::binary) << text;
  fs::rename(tmp, p);  // readers never see half a file
}

// A fresh folder, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "qv-fetch-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A port nobody listens on right now.
inline int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

inline void Openssl(const std::vector<std::string>& args) {
  auto o = RunProgram("/usr/bin/openssl", args);
  if (o.status != 0) throw std::runtime_error("openssl failed: " + o.err);
}

// A test CA (DIR/ca.crt) and, for each entry of `names` (subjectAltName values, e.g.
// "DNS:localhost,IP:127.0.0.1"), a server certificate it signed: DIR/server<i>.crt
// and DIR/server<i>.key, numbered from 0.
inline void MakeCertificates(const fs::path& dir, const std::vector<std::string>& names) {
  std::string d = dir.string();
  Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Fetch Test CA", "-keyout",
           d + "/ca.key", "-out", d + "/ca.crt"});
  for (size_t i = 0; i < names.size(); ++i) {
    std::string server = d + "/server" + std::to_string(i);
    Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Fetch Test Server", "-keyout", server + ".key",
             "-out", server + ".csr"});
    WriteFile(server + ".cnf", "subjectAltName=" + names[i] + "\n");
    Openssl({"x509", "-req", "-in", server + ".csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", server + ".cnf", "-out", server + ".crt"});
  }
}

// nginx serving a folder of files: HTTP/2 over TLS, with a test CA and a server
// certificate for "localhost", "site.test" and 127.0.0.1 made by openssl, and plain
// HTTP/1.1 on a second port.
class Nginx {
 public:
  // `extra` is added to the server block (locations of a test).
  explicit Nginx(const std::string& extra = "") : port_(FreePort()), http_port_(FreePort()) {
    while (http_port_ == port_) http_port_ = FreePort();
    const fs::path& d = dir_.path();
    fs::create_directories(d / "www");
    fs::create_directories(d / "tmp");
    MakeCertificates(d, {"DNS:localhost,DNS:site.test,IP:127.0.0.1"});
    std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " + (d / "nginx.pid").string() + ";\nerror_log " + (d / "error.log").string() + " warn;\n"
        "events { worker_connections 1024; }\n"
        "http {\n"
        "  client_body_temp_path " + (d / "tmp").string() + ";\n"
        "  proxy_temp_path " + (d / "tmp").string() + ";\n"
        "  fastcgi_temp_path " + (d / "tmp").string() + ";\n"
        "  uwsgi_temp_path " + (d / "tmp").string() + ";\n"
        "  scgi_temp_path " + (d / "tmp").string() + ";\n"
        "  log_format t '$server_protocol \"$http_user_agent\" \"$http_accept_encoding\" $request_uri "
        "\"$http_referer\" $connection \"$sent_http_content_encoding\"';\n"
        "  access_log " + (d / "access.log").string() + " t;\n"
        "  default_type text/plain;\n"
        "  keepalive_requests 100000;\n"
        "  server {\n"
        "    listen 127.0.0.1:" + std::to_string(port_) + " ssl http2;\n"
        "    listen 127.0.0.1:" + std::to_string(http_port_) + ";\n"
        "    ssl_certificate " + (d / "server0.crt").string() + ";\n"
        "    ssl_certificate_key " + (d / "server0.key").string() + ";\n"
        "    ssl_protocols TLSv1.2;\n"
        "    root " + (d / "www").string() + ";\n"
        "    absolute_redirect off;\n"
        "    gzip on;\n    gzip_min_length 1;\n    gzip_types text/plain;\n" +
        extra + "  }\n}\n";
    WriteFile(d / "nginx.conf", conf);
    child_.emplace(std::vector<std::string>{NginxPath(), "-p", d.string(), "-c", (d / "nginx.conf").string(),
                                            "-e", (d / "error.log").string()},
                   false);
    if (!WaitForServer({port_, http_port_}, std::chrono::seconds(5))) {
      throw std::runtime_error("nginx did not start: " + ReadFile(d / "error.log"));
    }
  }

  static std::string NginxPath() { return access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx"; }
  static bool Available() { return access(NginxPath().c_str(), X_OK) == 0; }

  void Put(const std::string& name, const std::string& text) { WriteFile(dir_.path() / "www" / name, text); }
  int port() const { return port_; }
  std::string Url(const std::string& path, const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }
  std::string HttpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
  }
  std::string CaFile() const { return (dir_.path() / "ca.crt").string(); }
  // nginx logs a request after answering it, so a client may be done before its
  // line is written: waits (up to 10 s) until the log holds `lines` whole lines.
  std::vector<std::string> AccessLog(size_t lines) const { return LogLines(dir_.path() / "access.log", lines); }

 private:
  TempDir dir_;
  int port_;
  int http_port_;
  std::optional<Child> child_;
};

}  // namespace qvtest

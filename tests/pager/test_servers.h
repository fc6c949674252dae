#pragma once
// Servers the fetch tests start on 127.0.0.1 and stop: our scripted origin and
// forwarding proxy (tests/pager/servers/); nginx is in nginx_server.h.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pager/nginx_server.h"

namespace qvtest {

inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline std::string ServersDir() { return std::string(QV_SOURCE_DIR) + "/tests/pager/servers"; }

// The raw request heads a server recorded, in arrival order.
inline std::vector<std::string> Recorded(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".tmp") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> heads;
  for (const auto& f : files) heads.push_back(ReadFile(f));
  return heads;
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// How the origin answers one path.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool gzip = false;
  bool corrupt = false;    // damage the gzip stream
  long length = -1;        // announced length, when it differs from the body's
  bool unframed = false;   // no length: the body ends when the connection closes
  long cut = -1;           // body bytes sent before the connection drops
  bool drop = false;       // the connection closes with no answer at all
  bool close = false;      // the connection closes after the answer
  double delay = 0;        // before the answer
  double body_delay = 0;   // between headers and body
  bool silent = false;     // no byte at all: the connection is held until the client leaves
  bool silent_body = false;  // the headers, then no byte until the client leaves
  int together = 0;        // the body waits until this many such requests have had their headers
  bool chunked = false;    // the body as one chunk, then `trailers`
  std::vector<std::pair<std::string, std::string>> trailers;
  std::string coding;         // Transfer-Encoding of a chunked body, when not "chunked"
  int size_digits = 0;        // the chunk size padded with zeros to this many digits
  double trailer_flood = -1;  // endless trailer lines this many seconds apart
  double drip = -1;           // seconds between the body's bytes

  static std::string Pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string j = "[";
    for (size_t i = 0; i < pairs.size(); ++i) {
      j += (i ? ", [" : "[") + JsonString(pairs[i].first) + ", " + JsonString(pairs[i].second) + "]";
    }
    return j + "]";
  }

  std::string Json() const {
    std::string j = "{\"status\": " + std::to_string(status) + ", \"headers\": " + Pairs(headers);
    j += ", \"body_hex\": \"" + Hex(body) + "\"";
    if (gzip) j += ", \"gzip\": true";
    if (corrupt) j += ", \"corrupt\": true";
    if (length >= 0) j += ", \"length\": " + std::to_string(length);
    if (unframed) j += ", \"length\": \"none\"";
    if (cut >= 0) j += ", \"cut\": " + std::to_string(cut);
    if (drop) j += ", \"drop\": true";
    if (close) j += ", \"close\": true";
    if (delay > 0) j += ", \"delay\": " + std::to_string(delay);
    if (body_delay > 0) j += ", \"body_delay\": " + std::to_string(body_delay);
    if (silent) j += ", \"silent\": true";
    if (silent_body) j += ", \"silent_body\": true";
    if (together > 0) j += ", \"together\": " + std::to_string(together);
    if (chunked) j += ", \"chunked\": true, \"trailers\": " + Pairs(trailers);
    if (!coding.empty()) j += ", \"coding\": " + JsonString(coding);
    if (size_digits > 0) j += ", \"size_digits\": " + std::to_string(size_digits);
    if (trailer_flood >= 0) j += ", \"trailer_flood\": " + std::to_string(trailer_flood);
    if (drip >= 0) j += ", \"drip\": " + std::to_string(drip);
    return j + "}";
  }
};

inline Reply Redirect(int status, const std::string& location) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", location}};
  r.body = "moved";
  return r;
}

// Our scripted origin (servers/origin.py); with `slots`, it serves that many
// connections at a time and leaves the rest unaccepted.
class Origin {
 public:
  explicit Origin(std::optional<int> slots = std::nullopt)
      : routes_(dir_.path() / "routes.json"),
        record_((fs::create_directory(dir_.path() / "requests"), dir_.path() / "requests")),
        child_(Command(routes_, record_, slots), true) {}

  // Replaces every route.
  void Serve(const std::vector<std::pair<std::string, Reply>>& routes) {
    std::vector<std::pair<std::string, std::vector<Reply>>> sequences;
    for (const auto& [path, reply] : routes) sequences.push_back({path, {reply}});
    Serve(sequences);
  }
  // Replaces every route; a path's requests get its replies in turn, the last again
  // once they run out.
  void Serve(const std::vector<std::pair<std::string, std::vector<Reply>>>& routes) {
    std::string json = "{";
    for (size_t i = 0; i < routes.size(); ++i) {
      const auto& replies = routes[i].second;
      std::string value = replies.size() == 1 ? replies[0].Json() : "[";
      for (size_t k = 0; replies.size() > 1 && k < replies.size(); ++k) value += (k ? ", " : "") + replies[k].Json();
      if (replies.size() > 1) value += "]";
      json += (i ? ", " : "") + JsonString(routes[i].first) + ": " + value;
    }
    WriteFile(routes_, json + "}");
  }
  int port() const { return child_.port(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::vector<std::string> Requests() const { return Recorded(record_); }
  void ForgetRequests() const {
    for (const auto& e : fs::directory_iterator(record_)) fs::remove(e.path());
  }

 private:
  static std::vector<std::string> Command(const fs::path& routes, const fs::path& record, std::optional<int> slots) {
    std::vector<std::string> argv = {Python(), "-B", ServersDir() + "/origin.py", routes.string(), record.string()};
    if (slots) argv.push_back(std::to_string(*slots));
    return argv;
  }

  TempDir dir_;
  fs::path routes_;
  fs::path record_;
  Child child_;
};

// Our forwarding proxy (servers/proxy.py): plain requests to `upstream_port`,
// tunnels to `tunnel_port`, CONNECT answered with `connect_status`.
class Proxy {
 public:
  // `options`: proxy.py's own ("--digest", "user:password", ...).
  Proxy(int upstream_port, int tunnel_port, const std::string& connect_status = "200 Connection established",
        const std::vector<std::string>& options = {})
      : record_((fs::create_directory(dir_.path() / "requests"), dir_.path() / "requests")),
        child_(Argv(record_, upstream_port, tunnel_port, connect_status, options), true) {}
  int port() const { return child_.port(); }
  std::vector<std::string> Requests() const { return Recorded(record_); }

 private:
  static std::vector<std::string> Argv(const fs::path& record, int upstream_port, int tunnel_port,
                                       const std::string& connect_status, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {Python(), "-B", ServersDir() + "/proxy.py", record.string(),
                                     std::to_string(upstream_port), std::to_string(tunnel_port), connect_status};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
  }

  TempDir dir_;
  fs::path record_;
  Child child_;
};

}  // namespace qvtest

#pragma once
// The sample site (tests/site/site.py) as a test fixture, the real tool run through
// it, and what the site's pages hold.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log_lines.h"
#include "support/process.h"

namespace qvtest {

inline const std::string kTool = QV_BINARY_DIR "/bin/quorvane";
inline const std::string kSiteHost = "http://timestream.example";

// One request the site saw: its order of arrival, how many requests were in flight
// at that moment (itself included) and the request target as sent.
struct SiteRequest {
  int seq = 0;
  int inflight = 0;
  std::string target;
};

class SampleSite {
 public:
  explicit SampleSite(std::vector<std::string> options = {}) {
    static std::atomic<int> counter{0};
    log_ = std::filesystem::temp_directory_path() /
           ("qv-site-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".log");
    std::filesystem::remove(log_);
    // The system interpreter when there is one: it starts faster than a wrapper.
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> args = {python, QV_SOURCE_DIR "/tests/site/site.py", "--log",
                                     log_.string()};
    args.insert(args.end(), options.begin(), options.end());
    child_.emplace(args, true);  // prints its port first
    port_ = child_->port();
  }
  ~SampleSite() {
    child_.reset();
    std::filesystem::remove(log_);
  }
  SampleSite(const SampleSite&) = delete;
  SampleSite& operator=(const SampleSite&) = delete;

  int port() const { return port_; }
  std::string Direct() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The tool with `count`, HTTP_PROXY pointing here and no other proxy settings;
  // `reader_gone` as for RunProgram.
  Outcome RunTool(const std::string& count, int reader_gone = 0) const {
    return RunProgram(kTool, {count},
                      {"HTTP_PROXY=" + Direct(), "http_proxy", "HTTPS_PROXY", "https_proxy",
                       "NO_PROXY", "no_proxy", "REQUEST_METHOD"},
                      std::chrono::seconds(120), reader_gone);
  }

  std::vector<SiteRequest> Requests() const {
    std::vector<SiteRequest> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      SiteRequest r;
      fields >> r.seq >> r.inflight;
      fields.get();
      std::getline(fields, r.target);
      out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.seq < b.seq; });
    return out;
  }

 private:
  std::optional<Child> child_;
  int port_ = 0;
  std::filesystem::path log_;
};

// The six markup escapes, written out here so the tests do not lean on the tool's own.
inline std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

// What the site's pages hold for a post id, under link base `base`.
inline std::string VideoTitle(const std::string& id) {
  return "Clip " + id + ": \"waves\" & <sand> it's";
}
inline std::string Thumb(const std::string& base, const std::string& id) {
  return base + "/thumb/" + id + ".png?w=16&h=9";
}
inline std::string VideoFile(const std::string& base, const std::string& id) {
  return base + "/media/" + id + ".mp4?q=hd&t=0";
}

// The gallery's pieces, as the page must hold them.
inline std::string Heading() { return "timestream.example Gallerant"; }
inline std::string Prefix() {
  return "<!doctype html><html><head><title>" + Heading() +
         "</title><style>html {text-align: center} footer {padding: 40px}</style></head><body><h1>" +
         Heading() + "</h1>";
}
inline std::string Footer() {
  return "<br><br><footer>Made by Quorvane (Ormundvale)</footer></body></html>";
}
// Title, image link and thumbnail already escaped.
inline std::string Section(const std::string& url, long n, const std::string& title,
                           const std::string& imageLink, const std::string& thumbnail) {
  return "<hr><section><a href=\"" + url + "\" target=\"blank\"><h1>" + std::to_string(n) + ". " +
         title + "</a></h1><br><a href=\"" + imageLink + "\" target=\"blank\"><img src=\"" +
         thumbnail + "\" style=\"width:25%\"></a></section>";
}
inline std::string FrontSection() { return Section(kSiteHost, 0, "", kSiteHost, ""); }

// A post's section for number n, from its link.
using SectionFor = std::string (*)(const std::string& link, long n);

// Splits a gallery of the front page and flat posts into the posts' sections, and
// checks the frame and the front page's section. Returns link -> (number, section).
struct ParsedSection {
  long number = 0;
  std::string text;
};
inline std::map<std::string, ParsedSection> PostSections(const std::string& out, std::string* problem) {
  std::map<std::string, ParsedSection> sections;
  const std::string head = Prefix() + FrontSection();
  const std::string tail = Footer() + "\n";
  if (out.compare(0, head.size(), head) != 0 || out.size() < head.size() + tail.size() ||
      out.compare(out.size() - tail.size(), tail.size(), tail) != 0) {
    *problem = "frame or front page section differs";
    return sections;
  }
  std::string body = out.substr(head.size(), out.size() - head.size() - tail.size());
  const std::string open = "<hr><section><a href=\"";
  size_t at = 0;
  while (at < body.size()) {
    size_t next = body.find(open, at + 1);
    if (next == std::string::npos) next = body.size();
    std::string text = body.substr(at, next - at);
    size_t linkEnd = text.find('"', open.size());
    size_t numStart = text.find("<h1>") + 4;
    std::string link = text.substr(open.size(), linkEnd - open.size());
    long number = std::stol(text.substr(numStart));
    if (sections.count(link)) *problem = "link twice: " + link;
    sections[link] = {number, text};
    at = next;
  }
  return sections;
}

// Messages that begin with `prefix`, with the prefix removed.
inline std::vector<std::string> After(const std::vector<std::string>& messages,
                                      const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& m : messages)
    if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
  return out;
}

inline long Count(const std::vector<std::string>& messages, const std::string& m) {
  return std::count(messages.begin(), messages.end(), m);
}

}  // namespace qvtest

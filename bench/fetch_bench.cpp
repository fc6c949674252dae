// 1,000 fetches of a small page from a local nginx, 100 at a time, against the
// same 1,000 addresses fetched by `curl --parallel --parallel-max 100`, in one run:
// over plain HTTP/1.1 and over HTTP/2 with TLS. Prints both wall times and the ratio.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/pager/nginx_server.h"
#include "pager/fetch_all.h"
#include "pager/shared_client.h"

namespace {

constexpr int kFetches = 1000;
constexpr int kThreads = 100;
constexpr int kRounds = 5;

using Clock = std::chrono::steady_clock;

std::string SmallPage() {
  std::string page = "<!DOCTYPE html><html><head><title>small</title></head><body><ul>\n";
  for (int i = 0; i < 40; ++i) page += "<li><a href=\"/post/" + std::to_string(i) + "\">post " + std::to_string(i) + "</a></li>\n";
  return page + "</ul></body></html>\n";
}

// Seconds for our client to fetch every address, kThreads at a time.
double Ours(const std::vector<std::string>& urls, size_t want_size) {
  int wrong = 0;
  auto start = Clock::now();
  auto client = qv::pager::SharedClient::Make({}, kThreads);
  if (!client) {
    std::fprintf(stderr, "fetch_bench: %s\n", client.error().message.c_str());
    std::exit(1);
  }
  for (const auto& page : qv::pager::FetchAll(**client, urls)) {
    if (!page || (*page)->size() != want_size) ++wrong;
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (wrong > 0) std::fprintf(stderr, "fetch_bench: %d fetches failed\n", wrong);
  return seconds;
}

// Seconds for curl to fetch every address, kThreads at a time.
double Curl(const std::vector<std::string>& urls, const std::string& config_path, const std::string& ca) {
  std::string config;
  for (const auto& u : urls) config += "url = \"" + u + "\"\noutput = \"/dev/null\"\n";
  qvtest::WriteFile(config_path, config);
  auto start = Clock::now();
  auto o = qvtest::RunProgram("/usr/bin/curl", {"--silent", "--show-error", "--fail", "--compressed", "--parallel",
                                                "--parallel-max", std::to_string(kThreads), "--cacert", ca, "--config",
                                                config_path});
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (o.status != 0) std::fprintf(stderr, "fetch_bench: curl failed: %s\n", o.err.c_str());
  return seconds;
}

}  // namespace

int main() {
  // Our client reads the trusted roots once, at its first fetch.
  qvtest::Nginx nginx;
  setenv("SSL_CERT_FILE", nginx.CaFile().c_str(), 1);
  for (const char* proxy : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"}) unsetenv(proxy);
  std::string page = SmallPage();
  nginx.Put("small.html", page);
  qvtest::TempDir work;

  std::printf("%d fetches of a %zu-byte page (gzip), %d at a time; best of %d rounds\n", kFetches, page.size(),
              kThreads, kRounds);
  for (bool https : {false, true}) {
    std::vector<std::string> urls;
    for (int i = 0; i < kFetches; ++i) {
      std::string path = "/small.html?n=" + std::to_string(i);
      urls.push_back(https ? nginx.Url(path) : nginx.HttpUrl(path));
    }
    Ours({urls.front()}, page.size());  // start the client
    double ours = 1e9, curl = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      ours = std::min(ours, Ours(urls, page.size()));
      curl = std::min(curl, Curl(urls, (work.path() / "curl.conf").string(), nginx.CaFile()));
    }
    std::printf("%-20s ours %.3f s  curl %.3f s  ratio %.2f (target at most 1.2)\n",
                https ? "HTTP/2 over TLS:" : "HTTP/1.1:", ours, curl, ours / curl);
  }
  return 0;
}

#include "pager/get_page.h"

#include <chrono>
#include <memory>
#include <optional>

#include "base/ascii.h"
#include "base/quote.h"
#include "pager/address/proxy.h"
#include "pager/address/url.h"
#include "pager/exchange.h"
#include "pager/limits/limits.h"
#include "pager/shared_client.h"

namespace qv::pager {
namespace {


// The failures found in the address itself, before anything is sent.
std::optional<Error> CheckAddress(const Url& url) {
  if (url.scheme != "http" && url.scheme != "https") {
    return GetError(url, "unsupported protocol scheme " + Quote(url.scheme));
  }
  if (url.Hostname().empty()) return GetError(url, "http: no Host in request URL");
  std::string port = url.Port();
  if (!AllDigits(port)) return GetError(url, "invalid URL port " + Quote(port));
  if (PortOutOfRange(port)) {
    return GetError(url, "dial tcp: address " + port + ": invalid port");
  }
  return std::nullopt;
}

// The previous address as it was requested: without user part and fragment (RFC
// 9110, section 10.1.3); none from https to http.
std::string RefererFor(const Url& previous, const Url& next) {
  if (previous.scheme == "https" && next.scheme == "http") return {};
  return TransportAddress(previous).value_or("");
}

// The page text, holding its share of the answer budget for as long as it lives.
PageText TextOf(Answer&& answer) {
  struct Held {
    BudgetCharge charge;  // refunded after the text is freed
    std::string text;
  };
  auto held = std::make_shared<Held>(Held{std::move(answer.charge), std::move(answer.body)});
  return PageText(held, &held->text);
}

// The Location value as it may appear in an error text: without a password.
std::string Shown(const std::string& location) { return RedactAddress(location); }

}  // namespace

task::Task<Result<FetchedPage>> GetPage(SharedClient& client, std::string url, Lane lane) {
  auto parsed = ParseUrl(url);
  if (!parsed) co_return parsed.error();
  Url current = std::move(*parsed);
  std::string referer;
  const ProxyEnv& proxies = client.Proxies();
  // One bound for the fetch and its redirects: a chain of slow answers is one fetch.
  const auto deadline = std::chrono::steady_clock::now() + client.Limits().total;

  for (int requests = 1;; ++requests) {
    if (auto err = CheckAddress(current)) co_return *err;
    auto proxy = ProxyFor(proxies, current);
    if (!proxy) co_return GetError(current, proxy.error().message);

    auto answer = co_await Exchange(client, current, referer, *proxy, deadline, lane);
    if (!answer) co_return answer.error();
    if (!IsRedirect(answer->status, answer->location)) {
      std::string status_line = std::move(answer->status_line);
      co_return FetchedPage{TextOf(std::move(*answer)), std::move(status_line)};
    }
    if (answer->location.empty()) {
      co_return GetError(current, std::to_string(answer->status) + " response missing Location header");
    }
    auto location = ParseUrl(answer->location);
    if (!location) {
      co_return GetError(current, "failed to parse Location header " + Quote(Shown(answer->location)) + ": " +
                                   location.error().message);
    }
    if (requests == kMaxRequests) co_return Error{"Get " + Shown(answer->location) + ": stopped after " + std::to_string(kMaxRequests) + " redirects"};
    Url next = ResolveReference(current, *location);
    referer = RefererFor(current, next);
    current = std::move(next);
  }
}

}  // namespace qv::pager

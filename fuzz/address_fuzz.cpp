// Address parsing, reference resolution and proxy choice on arbitrary bytes: nothing
// may crash, and what parses keeps the properties the fetch relies on.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pager/address/proxy.h"
#include "pager/address/url.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool AllAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// What was parsed prints as an address that parses to the same print.
void CheckRoundTrip(const qv::pager::Url& url) {
  std::string text = url.String();
  auto again = qv::pager::ParseUrl(text);
  Check(again.ok());
  Check(again->String() == text);
}

void CheckProxy(const qv::pager::ProxyEnv& env, const qv::pager::Url& target) {
  auto proxy = qv::pager::ProxyFor(env, target);
  if (proxy && proxy->has_value()) {
    const qv::pager::Url& p = **proxy;
    Check(p.scheme == "http" || p.scheme == "https");
    Check(!p.Hostname().empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first line is a base address, the rest a reference to resolve against it.
  size_t newline = in.find('\n');
  std::string_view first = in.substr(0, newline);
  std::string_view second = newline == std::string_view::npos ? std::string_view() : in.substr(newline + 1);

  qv::pager::RedactAddress(in);
  auto base = qv::pager::ParseUrl(first);
  auto ref = qv::pager::ParseUrl(second);
  if (base) {
    CheckRoundTrip(*base);
    std::string target = base->RequestTarget();
    Check(!target.empty());
    Check(target.find('#') == std::string::npos || !base->raw_query.empty() || !base->opaque.empty());
    auto redacted = qv::pager::ParseUrl(base->Redacted());
    Check(redacted.ok() && !redacted->has_password && redacted->user == base->user);
    if (auto ascii = qv::pager::HostToAscii(base->Hostname())) Check(AllAscii(*ascii));
    qv::pager::TransportAddress(*base);
  }
  if (base && ref) {
    qv::pager::Url resolved = qv::pager::ResolveReference(*base, *ref);
    if (!base->scheme.empty()) Check(!resolved.scheme.empty());
    if (!ref->fragment.empty()) Check(resolved.fragment == ref->fragment);
    if (!resolved.host.empty()) Check(qv::pager::ParseUrl(resolved.String()).ok());
  }
  if (ref) {
    static const qv::pager::ProxyEnv kFixed{"https://u:p@secure.example:443", "proxy.example:3128",
                                            " .example.com, :8080 ,Foo.ORG,[::2]:1", ""};
    CheckProxy(kFixed, *ref);
    if (base) CheckProxy(kFixed, *base);
  }
  if (base) {
    // The first line as a proxy value.
    qv::pager::ProxyEnv env{std::string(first), std::string(first), std::string(second), ""};
    auto target = qv::pager::ParseUrl("https://www.example.net/");
    CheckProxy(env, *target);
  }
  return 0;
}

#include "pager/address/proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::pager {
namespace {

// What ProxyFor gives: "direct", the proxy address, or "error: " and the message.
std::string Choice(const ProxyEnv& env, const std::string& target) {
  auto url = ParseUrl(target);
  if (!url) return "bad target: " + url.error().message;
  auto proxy = ProxyFor(env, *url);
  if (!proxy) return "error: " + proxy.error().message;
  return proxy->has_value() ? (*proxy)->String() : "direct";
}

ProxyEnv Env(std::string https = "", std::string http = "", std::string no_proxy = "",
             std::string request_method = "") {
  return ProxyEnv{std::move(https), std::move(http), std::move(no_proxy), std::move(request_method)};
}

struct Case {
  const char* name;
  ProxyEnv env;  // https_proxy, http_proxy, no_proxy, request_method
  std::string target, want;
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(Choice(c.env, c.target), c.want);
}

TEST(ProxyFor, VariableForScheme) {
  const Case cases[] = {
      {"nothing set", Env(), "http://a.example/", "direct"},
      {"http uses HTTP_PROXY", Env("", "http://hp:2"), "http://a.example/", "http://hp:2"},
      {"http ignores HTTPS_PROXY", Env("http://sp:1", ""), "http://a.example/", "direct"},
      {"https uses HTTPS_PROXY first", Env("http://sp:1", "http://hp:2"), "https://a.example/", "http://sp:1"},
      {"https falls back to HTTP_PROXY", Env("", "http://hp:2"), "https://a.example/", "http://hp:2"},
      {"an https proxy", Env("https://sp:443"), "https://a.example/", "https://sp:443"},
      {"other schemes never proxied", Env("http://sp:1", "http://hp:2"), "ftp://a.example/", "direct"},
  };
  for (const auto& c : cases) Check(c);
}

TEST(ProxyFor, Exclusions) {
  const std::string proxy = "http://hp:2";
  const Case cases[] = {
      {"NO_PROXY *", Env("", proxy, "*"), "http://a.example/", "direct"},
      {"localhost", Env("", proxy), "http://localhost:8080/", "direct"},
      {"127.0.0.1", Env("", proxy), "http://127.0.0.1/", "direct"},
      {"any 127.x.x.x", Env("", proxy), "http://127.4.5.6:81/", "direct"},
      {"::1", Env("", proxy), "http://[::1]:81/", "direct"},
      {"v4-mapped loopback", Env("", proxy), "http://[::ffff:127.0.0.1]/", "direct"},
      {"not loopback", Env("", proxy), "http://128.0.0.1/", proxy},
      {"a name that merely starts with localhost", Env("", proxy), "http://localhost.example/", proxy},
      {"leading dot, sub-domain", Env("", proxy, ".example.com"), "http://www.example.com/", "direct"},
      {"leading dot, the domain itself", Env("", proxy, ".example.com"), "http://example.com/", "direct"},
      {"leading dot, other name", Env("", proxy, ".example.com"), "http://badexample.com/", proxy},
      {"no dot, same name", Env("", proxy, "example.com"), "http://example.com/", "direct"},
      {"no dot, sub-domain", Env("", proxy, "example.com"), "http://a.b.example.com/", "direct"},
      {"no dot, name ending the same", Env("", proxy, "example.com"), "http://notexample.com/", proxy},
      {"port-only entry skipped", Env("", proxy, ":8080"), "http://a.example:8080/", proxy},
      {"port-only entry, next entry used", Env("", proxy, ":8080,a.example"), "http://a.example/", "direct"},
      {"entry port ignored", Env("", proxy, "a.example:9999"), "http://a.example:8080/", "direct"},
      {"empty entries", Env("", proxy, ",, ,"), "http://a.example/", proxy},
      {"case and blanks", Env("", proxy, " x.example , EXAMPLE.Com\t"), "http://WWW.Example.COM/", "direct"},
      {"star inside a list is no wildcard", Env("", proxy, "a.example,*"), "http://b.example/", proxy},
      {"IPv6 entry", Env("", proxy, "[2001:db8::1]:80"), "http://[2001:db8::1]/", "direct"},
      {"bare IPv6 entry", Env("", proxy, "2001:db8::1"), "http://[2001:db8::1]/", "direct"},
      {"IDNA host against its ASCII entry", Env("", proxy, "xn--bcher-kva.example"),
       "http://b\xC3\xBC" "cher.example/", "direct"},
      {"IDNA entry against the host", Env("", proxy, "B\xC3\x9C" "CHER.example"), "http://xn--bcher-kva.example/",
       "direct"},
      {"HTTPS_PROXY excluded too", Env("http://sp:1", "", "a.example"), "https://a.example/", "direct"},
  };
  for (const auto& c : cases) Check(c);
}

TEST(ProxyFor, ProxyValues) {
  const Case cases[] = {
      {"without scheme", Env("", "proxy.example:3128"), "http://a.example/", "http://proxy.example:3128"},
      {"without scheme or port", Env("", "proxy.example"), "http://a.example/", "http://proxy.example"},
      {"credentials without scheme", Env("", "u:p@proxy:3128"), "http://a.example/", "http://u:p@proxy:3128"},
      {"escaped credentials kept", Env("", "http://u:p%40w@proxy:1"), "http://a.example/", "http://u:p%40w@proxy:1"},
      {"bad port", Env("", "proxy:31x8"), "http://a.example/", R"(error: invalid proxy URL port "31x8")"},
      {"bad port with scheme", Env("", "http://u:secret@proxy:31x8/"), "http://a.example/",
       R"(error: invalid proxy URL port "31x8")"},
      {"unparsable", Env("", "pro xy"), "http://a.example/",
       R"(error: invalid proxy address "pro xy": parse http://pro xy: invalid character " " in host name)"},
      {"unparsable, password left out", Env("", "http://u:secret@pro%zzxy"), "http://a.example/",
       R"(error: invalid proxy address "http://u@pro%zzxy": parse http://u@pro%zzxy: invalid URL escape "%zz")"},
      {"unparsable without scheme, password left out", Env("", "u:secret@pro%zz"), "http://a.example/",
       R"(error: invalid proxy address "u@pro%zz": parse http://u@pro%zz: invalid URL escape "%zz")"},
      {"scheme not http", Env("", "socks5://proxy:1080"), "http://a.example/",
       R"(error: invalid proxy address "socks5://proxy:1080": unsupported proxy scheme "socks5")"},
      {"no host", Env("", "http://"), "http://a.example/",
       R"(error: invalid proxy address "http://": no host in proxy address)"},
      {"port over 16 bits", Env("", "http://127.0.0.1:65536"), "http://a.example/",
       R"(error: invalid proxy URL port "65536")"},
      {"long port", Env("", "127.0.0.1:0000080000"), "http://a.example/",
       R"(error: invalid proxy URL port "0000080000")"},
      {"highest port", Env("", "127.0.0.1:65535"), "http://a.example/", "http://127.0.0.1:65535"},
      {"unusable value but host excluded", Env("", "pro xy", "a.example"), "http://a.example/", "direct"},
  };
  for (const auto& c : cases) Check(c);
}

// A raw "?" or "#" in a proxy password cuts the authority inside the password; the
// error then names neither the password nor a "port" read out of it.
TEST(ProxyFor, NoPartOfAPasswordInErrors) {
  const struct {
    std::string value, want;
  } cases[] = {
      {"http://u:pr0x?s3cr3t@proxy:1",
       R"(error: invalid proxy address "http://u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      {"http://u:pr0x#s3cr3t@proxy:1",
       R"(error: invalid proxy address "http://u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      {"u:pr0x?s3cr3t@proxy:1",
       R"(error: invalid proxy address "u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      {"u:pr0x#s3cr3t@proxy:1",
       R"(error: invalid proxy address "u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      {"http://u:pr0x?s3cr3t#w@proxy:1",
       R"(error: invalid proxy address "http://u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      // A proxy address has no path, so its user part runs to the last "@" of all:
      // "31x8" may be part of the password here.
      {"http://u:pr0x@proxy:31x8/?a@b",
       R"(error: invalid proxy address "http://u@b": parse http://u@b: invalid port after host)"},
      {"http://u:pr0x/s3cr3t@proxy:1",
       R"(error: invalid proxy address "http://u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      {"u:pr0x/s3cr3t@proxy:1",
       R"(error: invalid proxy address "u@proxy:1": parse http://u@proxy:1: invalid port after host)"},
      {"http://u:pr0x%zzs3cr3t@proxy:1",
       R"(error: invalid proxy address "http://u@proxy:1": parse http://u@proxy:1: invalid userinfo)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string got = Choice(Env("", c.value), "http://a.example/");
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(got.find("pr0x"), std::string::npos);
    EXPECT_EQ(got.find("s3cr3t"), std::string::npos);
  }
}

// Whatever a password holds, neither an error nor the proxy chosen (as shown) holds
// any part of it. Each password has a marker on both sides of the odd bytes, so a
// text cut anywhere inside the password still shows one of them.
TEST(ProxyFor, NoByteOfAnyPasswordShows) {
  const std::string odd[] = {"/", "//", "+", "=", "@", ":", "%", "%zz", "%4", "[", "]", "[::1]", " ", "\t",
                             "\n", std::string("\0", 1), "\x7f", "\xc2\x85", "\xc3\xa9", "\xff", "?", "#",
                             "/?#@:", "a@b/c", "@proxy:9/", ":99999", "12/x"};
  const std::string schemes[] = {"http://", "https://", ""};
  for (const auto& middle : odd) {
    for (const auto& scheme : schemes) {
      for (const std::string host : {"proxy.example:3128", "proxy.example:99999", "pro%zz"}) {
        const std::string value = scheme + "user:Pw1" + middle + "Qx9@" + host;
        for (bool https : {false, true}) {
          ProxyEnv env = https ? Env(value) : Env("", value);
          auto target = ParseUrl(https ? "https://a.example/" : "http://a.example/");
          ASSERT_TRUE(target);
          auto proxy = ProxyFor(env, *target);
          std::string shown = !proxy ? proxy.error().message : (*proxy)->Redacted();
          SCOPED_TRACE(value + (https ? " as HTTPS_PROXY" : " as HTTP_PROXY") + ": " + shown);
          EXPECT_EQ(shown.find("Pw1"), std::string::npos);
          EXPECT_EQ(shown.find("Qx9"), std::string::npos);
          if (proxy) {
            // What parsed is the whole password, and the proxy is the host after it.
            EXPECT_EQ((*proxy)->password, "Pw1" + middle + "Qx9");
            EXPECT_EQ((*proxy)->Hostname(), "proxy.example");
          }
        }
      }
    }
  }
}

// The refusal under REQUEST_METHOD, naming the variable the value came from.
std::string Refusal(const std::string& variable) {
  return "error: refusing to use the " + variable +
         " value while REQUEST_METHOD is set (a CGI environment, where a request header can set HTTP_PROXY)";
}

TEST(ProxyFor, RequestMethodRefusesHttpProxy) {
  ProxyEnv lower = Env("", "http://hp:2", "", "GET");
  lower.http_proxy_from = "http_proxy";
  const Case cases[] = {
      {"HTTP_PROXY for http", Env("", "http://hp:2", "", "GET"), "http://a.example/", Refusal("HTTP_PROXY")},
      {"HTTP_PROXY as fallback for https", Env("", "http://hp:2", "", "POST"), "https://a.example/",
       Refusal("HTTP_PROXY")},
      {"http_proxy", lower, "http://a.example/", Refusal("http_proxy")},
      {"HTTPS_PROXY still used", Env("http://sp:1", "http://hp:2", "", "GET"), "https://a.example/", "http://sp:1"},
      {"no proxy set", Env("", "", "", "GET"), "http://a.example/", "direct"},
  };
  for (const auto& c : cases) Check(c);
}

// Sets the proxy variables for one test and puts the old values back.
class ProxyEnvironment : public ::testing::Test {
 protected:
  static constexpr const char* kNames[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy",
                                           "NO_PROXY",    "no_proxy",    "REQUEST_METHOD"};
  void SetUp() override {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kNames) {
      auto it = saved_.find(name);
      if (it == saved_.end()) unsetenv(name);
      else setenv(name, it->second.c_str(), 1);
    }
  }
  std::map<std::string, std::string> saved_;
};

TEST_F(ProxyEnvironment, UpperCaseFirstThenLowerCase) {
  setenv("HTTPS_PROXY", "", 1);
  setenv("https_proxy", "http://lower-s:1", 1);
  setenv("HTTP_PROXY", "http://upper:2", 1);
  setenv("http_proxy", "http://lower:3", 1);
  setenv("no_proxy", "a.example", 1);
  setenv("REQUEST_METHOD", "GET", 1);
  ProxyEnv env = ProxyEnv::FromEnvironment();
  EXPECT_EQ(env.https_proxy, "http://lower-s:1");  // upper case empty
  EXPECT_EQ(env.http_proxy, "http://upper:2");
  EXPECT_EQ(env.no_proxy, "a.example");  // upper case unset
  EXPECT_EQ(env.request_method, "GET");
}

// The refusal names the variable that was read, whichever case it was written in.
TEST_F(ProxyEnvironment, RequestMethodRefusalNamesTheVariableRead) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, const char*>> set;
    std::string target, want;
  } cases[] = {
      {"HTTP_PROXY", {{"HTTP_PROXY", "http://hp:2"}}, "http://a.example/", Refusal("HTTP_PROXY")},
      {"http_proxy", {{"http_proxy", "http://hp:2"}}, "http://a.example/", Refusal("http_proxy")},
      {"HTTP_PROXY empty, http_proxy read", {{"HTTP_PROXY", ""}, {"http_proxy", "http://hp:2"}},
       "http://a.example/", Refusal("http_proxy")},
      {"both set, HTTP_PROXY read", {{"HTTP_PROXY", "http://hp:2"}, {"http_proxy", "http://hp:3"}},
       "http://a.example/", Refusal("HTTP_PROXY")},
      {"http_proxy as fallback for https", {{"HTTPS_PROXY", ""}, {"http_proxy", "http://hp:2"}},
       "https://a.example/", Refusal("http_proxy")},
      {"https_proxy used", {{"https_proxy", "http://sp:1"}, {"http_proxy", "http://hp:2"}}, "https://a.example/",
       "http://sp:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : kNames) unsetenv(name);
    setenv("REQUEST_METHOD", "GET", 1);
    for (const auto& [name, value] : c.set) setenv(name, value, 1);
    EXPECT_EQ(Choice(ProxyEnv::FromEnvironment(), c.target), c.want);
  }
}

TEST_F(ProxyEnvironment, NothingSet) {
  ProxyEnv env = ProxyEnv::FromEnvironment();
  EXPECT_EQ(env.https_proxy, "");
  EXPECT_EQ(env.http_proxy, "");
  EXPECT_EQ(env.no_proxy, "");
  EXPECT_EQ(env.request_method, "");
}

}  // namespace
}  // namespace qv::pager

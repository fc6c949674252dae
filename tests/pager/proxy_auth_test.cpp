#include "pager/answer/proxy_auth.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::pager {
namespace {

// The challenges as "scheme" or "scheme+" (with data), joined by blanks.
std::string Shown(std::string_view value) {
  std::string out;
  for (const auto& c : ReadChallenges(value)) {
    if (!out.empty()) out += " ";
    out += c.scheme + (c.has_data ? "+" : "");
  }
  return out;
}

TEST(ReadChallenges, ChallengeLists) {
  const struct {
    std::string value, want;
  } cases[] = {
      {"Basic realm=\"proxy\"", "basic+"},
      {"Digest realm=\"a, b\", nonce=\"n\", qop=\"auth\", Basic realm=\"r\"", "digest+ basic+"},
      {"NTLM", "ntlm"},
      {"NTLM TlRMTVNTUAACAAAA==", "ntlm+"},
      {"Negotiate, NTLM, Basic realm=x", "negotiate ntlm basic+"},
      {"Negotiate YIIB=", "negotiate+"},
      {"DIGEST realm = \"x\" , nonce=y", "digest+"},  // BWS around "="
      {"Digest realm=\"q\\\", Basic\"", "digest+"},     // a comma and a name inside a quoted-pair string
      {"", ""},
      {" , ,", ""},
      {"=x, \"Basic\", Digest", "digest"},
      {"Basic/1 realm=x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Shown(c.value), c.want);
  }
}

TEST(ReadProxyChallenge, SchemesPastBasic) {
  const unsigned long spoken = ProxySchemesSpoken();
  ASSERT_NE(spoken & CURLAUTH_DIGEST, 0u);
  const struct {
    std::vector<std::string> values;
    unsigned long offered, continued;
  } cases[] = {
      {{"Basic realm=\"x\""}, 0, 0},
      {{}, 0, 0},
      {{"Digest realm=\"x\", nonce=\"n\""}, CURLAUTH_DIGEST, 0},
      {{"Basic realm=\"x\"", "digest realm=\"x\", nonce=\"n\""}, CURLAUTH_DIGEST, 0},
      {{"NTLM", "Negotiate"}, (CURLAUTH_NTLM | CURLAUTH_NEGOTIATE) & spoken, 0},
      {{"NTLM TlRMTVNTUAACAAAA"}, CURLAUTH_NTLM & spoken, CURLAUTH_NTLM & spoken},
      {{"Negotiate YIIB="}, CURLAUTH_NEGOTIATE & spoken, CURLAUTH_NEGOTIATE & spoken},
      {{"Bearer realm=\"x\"", "AWS4-HMAC-SHA256 x=y"}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values.empty() ? "" : c.values[0]);
    ProxyChallenge got = ReadProxyChallenge(c.values);
    EXPECT_EQ(got.offered, c.offered);
    EXPECT_EQ(got.continued, c.continued);
  }
}

}  // namespace
}  // namespace qv::pager

#include "pager/answer/proxy_auth.h"

#include <curl/curl.h>

#include "base/ascii.h"
#include "pager/answer/ows.h"

namespace qv::pager {
namespace {

// RFC 9110, section 5.6.2.
bool IsTchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

unsigned long SchemeBit(std::string_view scheme) {
  if (scheme == "digest") return CURLAUTH_DIGEST;
  if (scheme == "ntlm") return CURLAUTH_NTLM;
  if (scheme == "negotiate") return CURLAUTH_NEGOTIATE;
  return 0;
}

}  // namespace

std::vector<Challenge> ReadChallenges(std::string_view value) {
  std::vector<Challenge> challenges;
  for (std::string_view element : ListElements(value)) {
    size_t end = 0;
    while (end < element.size() && IsTchar(element[end])) ++end;
    if (end == 0) continue;
    size_t next = element.find_first_not_of(kOws, end);
    // A token and "=" (BWS allowed) begin an auth-param of the challenge before.
    if (next != std::string_view::npos && element[next] == '=') {
      if (!challenges.empty()) challenges.back().has_data = true;
      continue;
    }
    if (next == end) continue;  // a token run into other bytes names no scheme
    challenges.push_back({AsciiLower(element.substr(0, end)), next != std::string_view::npos});
  }
  return challenges;
}

unsigned long ProxySchemesSpoken() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  unsigned long spoken = CURLAUTH_DIGEST;
  if (info != nullptr && (info->features & CURL_VERSION_NTLM) != 0) spoken |= CURLAUTH_NTLM;
  if (info != nullptr && (info->features & CURL_VERSION_SPNEGO) != 0) spoken |= CURLAUTH_NEGOTIATE;
  return spoken;
}

ProxyChallenge ReadProxyChallenge(const std::vector<std::string>& proxy_authenticate) {
  const unsigned long spoken = ProxySchemesSpoken();
  ProxyChallenge read;
  for (const auto& value : proxy_authenticate) {
    for (const auto& challenge : ReadChallenges(value)) {
      unsigned long bit = SchemeBit(challenge.scheme) & spoken;
      read.offered |= bit;
      if (challenge.has_data && bit != CURLAUTH_DIGEST) read.continued |= bit;
    }
  }
  return read;
}

}  // namespace qv::pager

/*
 * Words a failed option's error, taking its name from libcurl's own option table.
 */
#include "pager/wire/easy_options.h"

namespace qv::pager {

std::string SetoptFailure(CURLoption option, CURLcode rc) {
  const curl_easyoption* known = curl_easy_option_by_id(option);
  // Null means libcurl lists no such id: its number stands in.
  std::string name = known != nullptr ? std::string("CURLOPT_") + known->name : "option " + std::to_string(option);
  return "curl_easy_setopt " + name + ": " + curl_easy_strerror(rc);
}

}  // namespace qv::pager

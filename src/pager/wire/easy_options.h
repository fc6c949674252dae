#pragma once
// Options set on one curl easy handle: the first failure is kept, named by its option,
// so that the fetch ends with it.
#include <curl/curl.h>

#include <optional>
#include <string>

namespace qv::pager {

// "curl_easy_setopt CURLOPT_URL: Out of memory"
std::string SetoptFailure(CURLoption option, CURLcode rc);

class EasyOptions {
 public:
  explicit EasyOptions(CURL* easy) : easy_(easy) {}

  // Does nothing once an earlier option has failed.
  template <class T>
  void Set(CURLoption option, T value) {
    if (failure_) return;
    CURLcode rc = curl_easy_setopt(easy_, option, value);
    if (rc != CURLE_OK) failure_ = SetoptFailure(option, rc);
  }

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  CURL* easy_;
  std::optional<std::string> failure_;
};

}  // namespace qv::pager

#pragma once
// The site's front page, set at build time (QUORVANE_BASE_URL).

namespace qv::run {

extern const char* const BaseUrl;

}  // namespace qv::run

#pragma once
#include <cstdint>
#include <string>

namespace qv::run {

// The site's front page; set at build time.
extern const char* const BaseUrl;

// Everything between the start line and the output: the front page, the listing
// walk, the workers, and the gallery text they make.
std::string Run(int64_t total);

}  // namespace qv::run

#pragma once
// The framing rule for repeated Content-Length fields of an answer.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qv::pager {

// RFC 9112, section 6.3, rule 5: Content-Length fields (each maybe a comma-separated
// list) that do not all give the same decimal value make the framing invalid, and the
// answer must be discarded. Identical repeats ("12", "12, 12", "012") are accepted;
// the client reads one of them. `values` are the fields' values in order. The error
// reads "malformed HTTP response: conflicting Content-Length values "A" and "B"".
std::optional<Error> ConflictingContentLength(const std::vector<std::string>& values);

}  // namespace qv::pager

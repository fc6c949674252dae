#pragma once
// The framing rule for an answer's Content-Length fields.
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qv::pager {

// RFC 9112, section 6.3, rule 5: a Content-Length that is not a decimal number
// (1*DIGIT, RFC 9110, section 8.6) the client can hold, or fields (each maybe a
// comma-separated list) that do not all give the same value, make the framing
// invalid, and the answer must be discarded. Identical repeats ("12", "12, 12",
// "012") are accepted; the client reads one of them. `values` are the fields' values
// in order, unfolded and trimmed. The error reads "malformed HTTP response: invalid
// Content-Length value "+12"" for the first invalid value (a field without any value
// is one), else "malformed HTTP response: conflicting Content-Length values "A" and
// "B"".
std::optional<Error> ContentLengthError(const std::vector<std::string>& values);

}  // namespace qv::pager

#pragma once
// Percent-escaping of the parts of an address. Each part allows its own set of
// bytes unescaped, so every function takes the part it works on.
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::pager {

enum class UrlPart { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

// Whether byte `c` must be written as %XX inside `part`.
bool ShouldEscape(unsigned char c, UrlPart part);

// `s` with every byte that `part` does not allow written as %XX (upper-case hex);
// a blank becomes "+" in a query component.
std::string Escape(std::string_view s, UrlPart part);

// `s` with every byte that may not stand in a URI at all (RFC 3986, section 2:
// controls, the blank, '"', '<', '>', '\\', '^', '`', '{', '|', '}' and bytes outside
// ASCII) written as %XX; every other byte, '%' included, as it is.
std::string EscapeNonUriBytes(std::string_view s);

// `s` with %XX sequences decoded. Fails with "invalid URL escape "%zz"" on a bad
// escape, and in a host with "invalid character " " in host name".
Result<std::string> Unescape(std::string_view s, UrlPart part);

// Whether `s` is a plausible escaped form of some text in `part`: every byte either
// allowed there, a sub-delimiter, or part of an escape.
bool ValidEncoded(std::string_view s, UrlPart part);

}  // namespace qv::pager

#pragma once
// The transfer codings of an answer (RFC 9112, section 7): what curl undoes itself
// (chunked) and what the client must undo (gzip), or the reason to refuse the answer.
#include <string>
#include <vector>

#include "base/error.h"

namespace qv::pager {

struct TransferCodings {
  bool gzip = false;     // gzip or x-gzip (RFC 9112, section 7.2), to decode
  bool chunked = false;  // the final coding: the body is chunked (section 7.1)
};

// Reads an answer's Transfer-Encoding field values (unfolded, in order; none when it
// has no such field). Accepted: "chunked", "gzip" or "x-gzip", and one of the two
// before "chunked", in any case. A coding is never passed on undecoded, so any other
// fails: "unsupported transfer coding "br"" for an unknown coding, "unsupported
// transfer codings "chunked, gzip"" for known ones in another order or number.
Result<TransferCodings> ReadTransferCodings(const std::vector<std::string>& values);

}  // namespace qv::pager

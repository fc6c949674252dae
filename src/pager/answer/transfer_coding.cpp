#include "pager/answer/transfer_coding.h"

#include <string_view>

#include "base/ascii.h"
#include "base/quote.h"
#include "pager/answer/ows.h"

namespace qv::pager {

Result<TransferCodings> ReadTransferCodings(const std::vector<std::string>& values) {
  std::vector<std::string_view> codings;
  for (std::string_view field : values) {
    std::vector<std::string_view> elements = ListElements(field);
    codings.insert(codings.end(), elements.begin(), elements.end());
  }
  TransferCodings read;
  if (codings.empty()) return read;
  for (std::string_view coding : codings) {
    // Parameters (";q=...") belong to TE, never to a coding applied (RFC 9112, 7.3).
    if (!EqualsIgnoreCase(coding, "chunked") && !EqualsIgnoreCase(coding, "gzip") &&
        !EqualsIgnoreCase(coding, "x-gzip")) {
      return Error{"unsupported transfer coding " + Quote(coding)};
    }
  }
  // Chunked last, as it must be for the body's end to be known (RFC 9112, 6.3), and
  // gzip at most once before it.
  read.chunked = EqualsIgnoreCase(codings.back(), "chunked");
  size_t before = codings.size() - (read.chunked ? 1 : 0);  // codings under the chunked one
  read.gzip = before == 1 && !EqualsIgnoreCase(codings.front(), "chunked");
  if (before > 1 || (before == 1 && !read.gzip)) {
    std::string list;
    for (std::string_view coding : codings) list.append(list.empty() ? "" : ", ").append(coding);
    return Error{"unsupported transfer codings " + Quote(list)};
  }
  return read;
}

}  // namespace qv::pager

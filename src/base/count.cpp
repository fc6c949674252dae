#include "base/count.h"

#include "base/quote.h"

namespace qv {
namespace {

Error CountError(std::string_view text, const char* reason) {
  return Error{"ParseCount: parsing " + Quote(text) + ": " + reason};
}

}  // namespace

Result<int64_t> ParseCount(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return CountError(text, "invalid syntax");

  // The first problem met from the left decides: a magnitude past 64 unsigned bits
  // stops the scan at once, a signed overflow only counts after a clean scan.
  uint64_t magnitude = 0;
  constexpr uint64_t kMax = UINT64_MAX;
  for (char c : digits) {
    if (c < '0' || c > '9') return CountError(text, "invalid syntax");
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (magnitude > (kMax - d) / 10) return CountError(text, "value out of range");
    magnitude = magnitude * 10 + d;
  }
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if (negative) {
    if (magnitude > kLimit) return CountError(text, "value out of range");
    return static_cast<int64_t>(0 - magnitude);
  }
  if (magnitude >= kLimit) return CountError(text, "value out of range");
  return static_cast<int64_t>(magnitude);
}

}  // namespace qv

// The gzip decoder on arbitrary bytes: nothing may crash, and feeding the bytes in
// pieces gives exactly what decoding them at once gives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "pager/answer/gzip.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the pieces.
  size_t step = data[0] % 64 + 1;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto whole = qv::pager::GunzipAll(body);

  qv::pager::GzipDecoder decoder;
  std::string out;
  std::optional<qv::Error> error;
  for (size_t i = 0; i < body.size() && !error; i += step) error = decoder.Write(body.substr(i, step), out);
  if (!error) error = decoder.Finish();

  Check(whole.ok() == !error.has_value());
  if (whole) Check(*whole == out);
  else Check(whole.error().message == error->message);
  return 0;
}

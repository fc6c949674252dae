// Parse and dump on arbitrary bytes: nothing may crash, the tree must be well
// linked whatever the markup, and the tree's memory and the parse's CPU time stay
// within a fixed multiple of the input (parse_checks.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parse_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::CheckParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

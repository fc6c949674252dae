#pragma once
#include <string_view>

#include "css/selector.h"

namespace qv::page {

// Compiles a selector written into the program. One that does not compile is a fault
// of the program, not of a page, so the process ends with the compiler's error.
css::Selector CompileOrDie(std::string_view text);

}  // namespace qv::page

#include "page/built_in_selector.h"

#include <utility>

#include "log/log.h"

namespace qv::page {

css::Selector CompileOrDie(std::string_view text) {
  Result<css::Selector> s = css::Selector::Compile(text);
  if (!s) log::Fatal({s.error()});
  return std::move(*s);
}

}  // namespace qv::page

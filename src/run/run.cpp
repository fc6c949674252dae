#include "run/run.h"

namespace qv::run {

std::string Run(int64_t total) {
  (void)total;
  return {};
}

}  // namespace qv::run

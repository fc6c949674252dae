#include "pager/wire/open_files.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>

namespace qv::pager {
namespace {

// Descriptors each connection may hold while it connects.
constexpr long kDescriptorsPerConnection = 3;
// Descriptors of a network thread: its epoll set, its wake-up eventfd and the socket
// pair curl's multi handle keeps for its own wake-ups.
constexpr long kDescriptorsPerThread = 4;
// Files the process opens besides connections: name service files, the trusted
// roots, the standard streams' replacements, a sanitizer's reports.
constexpr long kReserve = 24;
// What the budget assumes when the limit cannot be read.
constexpr long kAssumedLimit = 1024;

// The descriptors open now, counted in /proc/self/fd (the directory's own included);
// none when it cannot be read.
long OpenDescriptors() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return 0;
  long count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

}  // namespace

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  // A refusal keeps the soft limit; the connection budget is sized from it.
  (void)setrlimit(RLIMIT_NOFILE, &limit);
}

long ConnectionBudget(size_t network_threads) {
  rlimit limit{};
  long soft = kAssumedLimit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    soft = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1L << 30));
  }
  long free = soft - OpenDescriptors() - kReserve - kDescriptorsPerThread * static_cast<long>(network_threads);
  return std::max(1L, free / kDescriptorsPerConnection);
}

}  // namespace qv::pager

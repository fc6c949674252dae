#include "log/write_whole.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qv::log {

int WriteWhole(int fd, const char* data, size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return EIO;  // a write of a byte or more that takes none would spin
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    // Full: wait until the reader makes room. A reader that went away wakes the poll
    // too, and the next write says EPIPE.
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace qv::log

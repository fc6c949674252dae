#include "log/write_whole.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace qv::log {
namespace {

// Drops the `n` bytes that went out from the front of the pieces.
void Advance(iovec*& pieces, size_t& count, size_t n) noexcept {
  while (n > 0) {
    if (n < pieces->iov_len) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + n;
      pieces->iov_len -= n;
      return;
    }
    n -= pieces->iov_len;
    ++pieces;
    --count;
  }
}

}  // namespace

int WriteWhole(int fd, iovec* pieces, size_t count) noexcept {
  while (count > 0) {
    if (pieces->iov_len == 0) {  // nothing to write is no write
      ++pieces;
      --count;
      continue;
    }
    const ssize_t n = ::writev(fd, pieces, static_cast<int>(std::min<size_t>(count, IOV_MAX)));
    if (n > 0) {
      Advance(pieces, count, static_cast<size_t>(n));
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

int WriteWhole(int fd, const char* data, size_t size) noexcept {
  iovec whole{const_cast<char*>(data), size};  // writev(2) only reads it
  return WriteWhole(fd, &whole, 1);
}

}  // namespace qv::log

#pragma once
// Writing a whole buffer to a descriptor that may be non-blocking.
#include <sys/uio.h>

#include <cstddef>

namespace qv::log {

// Writes every byte of the `count` pieces at `pieces`, in order, to `fd`: one
// writev(2) where the descriptor takes them all (and there are at most IOV_MAX), more
// only after a partial write or for the pieces past IOV_MAX. The pieces are advanced
// in place past what went out. A shell or parent may leave O_NONBLOCK on a shared pipe
// or terminal: EAGAIN then waits in poll(2) until it takes more, and EINTR is
// retried. 0 when all went out, else the errno of the failed write (EPIPE when the
// reader is gone). Allocates nothing, so it serves the out-of-memory line too.
int WriteWhole(int fd, iovec* pieces, size_t count) noexcept;
// The same for the `size` bytes of `data`.
int WriteWhole(int fd, const char* data, size_t size) noexcept;

}  // namespace qv::log

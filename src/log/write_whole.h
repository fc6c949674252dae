#pragma once
// Writing a whole buffer to a descriptor that may be non-blocking.
#include <cstddef>

namespace qv::log {

// Writes all `size` bytes of `data` to `fd`: one write(2) where the descriptor takes
// them, more only after a partial write. A shell or parent may leave O_NONBLOCK on a
// shared pipe or terminal: EAGAIN then waits in poll(2) until it takes more, and EINTR
// is retried. 0 when all went out, else the errno of the failed write (EPIPE when the
// reader is gone). Allocates nothing, so it serves the out-of-memory line too.
int WriteWhole(int fd, const char* data, size_t size) noexcept;

}  // namespace qv::log

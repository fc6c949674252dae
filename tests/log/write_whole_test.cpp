#include "log/write_whole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace qv::log {
namespace {

// What `write` puts into a non-blocking pipe of one page that a reader on another
// thread empties `chunk` bytes at a time; `status` takes what `write` returns.
std::string ThroughNonBlockingPipe(size_t chunk, const std::function<int(int fd)>& write, int& status) {
  int p[2];
  if (pipe(p) != 0 || fcntl(p[1], F_SETPIPE_SZ, 4096) < 0 || fcntl(p[1], F_SETFL, O_NONBLOCK) != 0) {
    ADD_FAILURE() << "no non-blocking pipe of one page";
    return {};
  }
  std::string got;
  std::thread reader([&] {
    std::vector<char> buf(chunk);
    ssize_t n;
    while ((n = read(p[0], buf.data(), chunk)) > 0) got.append(buf.data(), static_cast<size_t>(n));
  });
  status = write(p[1]);
  close(p[1]);
  reader.join();
  close(p[0]);
  return got;
}

// 1 MiB goes out whole and in order, waiting for the reader each time the pipe is full.
TEST(WriteWhole, WaitsForANonBlockingPipeToTakeEverything) {
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);
  int status = -1;
  const std::string got =
      ThroughNonBlockingPipe(1000, [&](int fd) { return WriteWhole(fd, data.data(), data.size()); }, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(got == data) << got.size() << " bytes arrived";
}

// More pieces than one writev(2) takes (IOV_MAX), empty ones among them, into a
// non-blocking pipe of one page that a reader empties a little at a time: every
// partial write goes on where it stopped, inside a piece or between two.
TEST(WriteWhole, WritesManyPiecesThroughPartialWrites) {
  constexpr size_t kPieces = 2 * IOV_MAX + 17;
  std::vector<std::string> texts;
  std::string want;
  for (size_t i = 0; i < kPieces; ++i) {
    texts.push_back(i % 5 == 3 ? std::string() : std::string(1 + (i * 131) % 3000, static_cast<char>('a' + i % 26)));
    want += texts.back();
  }
  std::vector<iovec> pieces;
  for (std::string& t : texts) pieces.push_back({t.data(), t.size()});
  int status = -1;
  const std::string got =
      ThroughNonBlockingPipe(777, [&](int fd) { return WriteWhole(fd, pieces.data(), pieces.size()); }, status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes arrived";
}

TEST(WriteWhole, ReportsTheFailure) {
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(WriteWhole(full, "x", 1), ENOSPC);
  close(full);

  // A reader that went away, as after `| head`; the entry point ignores SIGPIPE.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  close(p[0]);
  EXPECT_EQ(WriteWhole(p[1], "x", 1), EPIPE);
  close(p[1]);
  std::signal(SIGPIPE, previous);

  EXPECT_EQ(WriteWhole(-1, "x", 1), EBADF);
  EXPECT_EQ(WriteWhole(-1, "", 0), 0) << "nothing to write is no write";

  std::string x = "x";
  iovec pieces[] = {{nullptr, 0}, {x.data(), 1}};
  EXPECT_EQ(WriteWhole(-1, pieces, 2), EBADF);
  EXPECT_EQ(WriteWhole(-1, pieces, 1), 0) << "empty pieces are no write";
}

}  // namespace
}  // namespace qv::log

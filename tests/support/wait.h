#pragma once
// Waits with a deadline on what another process does: a server that starts, a log or
// a record it writes after it has answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

// Calls `done` until it returns true or `limit` has passed; whether it did.
template <class Done>
bool PollUntil(Done done, std::chrono::milliseconds limit,
               std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

// What `read` returns once it holds `count` items or more, or its last answer after
// `limit`: for records that a server writes only after it has answered.
template <class Read>
auto ReadAtLeast(size_t count, Read read, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  decltype(read()) got;
  PollUntil([&] { return (got = read()).size() >= count; }, limit);
  return got;
}

// The whole lines of a log file but those beginning with `skip` (when given), once it
// holds `lines` of them or more, or after 10 s.
inline std::vector<std::string> LogLines(const std::filesystem::path& file, size_t lines,
                                         const std::string& skip = "") {
  return ReadAtLeast(lines, [&] {
    std::vector<std::string> out;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (skip.empty() || line.rfind(skip, 0) != 0) out.push_back(line);
    return out;
  });
}

// Whether something accepts TCP connections on 127.0.0.1:`port`.
inline bool Accepting(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// Waits until a server just started accepts connections on every one of `ports`, at
// most `limit`; whether it does.
inline bool WaitForServer(std::initializer_list<int> ports, std::chrono::milliseconds limit) {
  return PollUntil(
      [&] {
        for (int port : ports)
          if (!Accepting(port)) return false;
        return true;
      },
      limit, std::chrono::milliseconds(25));
}

}  // namespace qvtest

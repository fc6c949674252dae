#pragma once
// The tool run with standard output and error as a parent may hand them over: pipes
// left non-blocking with a small buffer and a slow or late reader, or a file that
// cannot be written.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace qvtest {

struct Streams {
  bool out_nonblocking = false;
  bool err_nonblocking = false;
  int pipe_bytes = 0;        // each pipe's buffer (F_SETPIPE_SZ); 0 leaves the default
  size_t read_bytes = 4096;  // the most the reader takes at a time
  int pause_ms = 1;          // and the pause after each read
  std::string out_file;      // standard output opened on this file for writing instead
  // A reader that starts late: standard error's pipe is filled with '#' before the start
  // (taken off the front of Outcome::err again), and reading begins only once the tool
  // waits for room in it.
  bool late_reader = false;
};

// Whether the main thread of process `pid` is blocked in poll(2) or ppoll(2): the first
// field of /proc/PID/syscall is the number of the call it is blocked in, or "running".
// None when that cannot be read (no ptrace access to the process).
inline std::optional<bool> BlockedInPoll(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  std::string field;
  if (!(in >> field)) return std::nullopt;
  if (field == "running") return false;
  const long call = std::strtol(field.c_str(), nullptr, 10);
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

// Waits until the main thread of child `pid` is blocked in a poll, has exited, or
// `deadline` has come; the child is left unreaped. The kernel tells no one when a
// process starts waiting, so its state is read every millisecond. Where it cannot be
// read, the reader starts at once: the pipe is full all the same.
inline void WaitUntilBlockedInPoll(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  while (std::chrono::steady_clock::now() < deadline) {
    const std::optional<bool> blocked = BlockedInPoll(pid);
    if (blocked.value_or(true)) return;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid) return;
    poll(nullptr, 0, 1);
  }
}

// As RunProgram (`env` entries "NAME=value" override, "NAME" alone removes), with the
// streams set up as `s` says.
inline Outcome RunWithStreams(const std::string& path, const std::vector<std::string>& args,
                              const std::vector<std::string>& env, const Streams& s,
                              std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::vector<std::string> envs = EnvironmentWith(env);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  Outcome o;
  int pipes[2][2];
  if (pipe2(pipes[0], O_CLOEXEC) != 0 || pipe2(pipes[1], O_CLOEXEC) != 0) return o;
  const bool nonblocking[2] = {s.out_nonblocking, s.err_nonblocking};
  size_t prefilled = 0;
  if (s.late_reader) {
    const int flags = fcntl(pipes[1][1], F_GETFL);
    if (s.pipe_bytes > 0 && fcntl(pipes[1][1], F_SETPIPE_SZ, s.pipe_bytes) < 0) return o;
    if (fcntl(pipes[1][1], F_SETFL, flags | O_NONBLOCK) != 0) return o;
    const std::string fill(4096, '#');
    for (ssize_t n; (n = write(pipes[1][1], fill.data(), fill.size())) > 0;) prefilled += static_cast<size_t>(n);
    if (fcntl(pipes[1][1], F_SETFL, flags) != 0) return o;
  }
  for (int i = 0; i < 2; ++i) {
    if (s.pipe_bytes > 0 && fcntl(pipes[i][1], F_SETPIPE_SZ, s.pipe_bytes) < 0) return o;
    // The flag belongs to the open file, so the child's copy has it too.
    if (nonblocking[i] && fcntl(pipes[i][1], F_SETFL, fcntl(pipes[i][1], F_GETFL) | O_NONBLOCK) != 0) return o;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (s.out_file.empty()) {
    posix_spawn_file_actions_adddup2(&fa, pipes[0][1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, s.out_file.c_str(), O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, pipes[1][1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(pipes[0][1]);
  close(pipes[1][1]);
  if (rc != 0) {
    close(pipes[0][0]);
    close(pipes[1][0]);
    return o;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Before its first line the tool polls for nothing but room in standard error.
  if (s.late_reader) WaitUntilBlockedInPoll(pid, deadline);
  CollectOutput(pid, pipes[0][0], pipes[1][0], -1, deadline, o, s.read_bytes, s.pause_ms);
  if (o.err.compare(0, prefilled, std::string(prefilled, '#')) == 0) o.err.erase(0, prefilled);
  return o;
}

}  // namespace qvtest

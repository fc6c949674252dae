#pragma once
// Runs a program with arguments and environment and collects what it wrote; or keeps
// one running beside a test (a server) until the test is done with it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qvtest {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  bool timed_out = false;
};

// This process's environment with `env` applied: "NAME=value" overrides or adds NAME,
// "NAME" alone removes it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    bool overridden = false;
    for (const auto& o : env) {
      std::string name = o.substr(0, o.find('='));
      if (kv.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
    }
    if (!overridden) envs.push_back(kv);
  }
  for (const auto& o : env)
    if (o.find('=') != std::string::npos) envs.push_back(o);
  return envs;
}

// Reads the child's standard output and error (`skip`: the index of one not to read,
// or -1) into `o` until both close, at most `read_bytes` a read with a pause of
// `pause_ms` after each; kills the child at `deadline`. Closes both descriptors, waits
// for the child and sets o.status.
inline void CollectOutput(pid_t pid, int out_fd, int err_fd, int skip, std::chrono::steady_clock::time_point deadline,
                          Outcome& o, size_t read_bytes = 65536, int pause_ms = 0) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open_fds = 2;
  if (skip >= 0) {
    fds[skip].fd = -1;
    --open_fds;
  }
  std::vector<char> buf(read_bytes);
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      o.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        sinks[i]->append(buf.data(), static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
    if (pause_ms > 0) poll(nullptr, 0, pause_ms);  // a slow reader's pace
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int ws = 0;
  waitpid(pid, &ws, 0);
  o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

// `env` entries "NAME=value" are added to (and override) this process's environment;
// an entry "NAME" alone removes NAME. `reader_gone` (1 or 2) makes that stream a pipe
// whose reader has exited before the program starts, as after `| head -c 0`.
inline Outcome RunProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {},
                          std::chrono::seconds limit = std::chrono::seconds(120), int reader_gone = 0) {
  std::vector<std::string> envs = EnvironmentWith(env);

  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  Outcome o;
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return o;
  if (reader_gone == 1) close(out_pipe[0]);
  if (reader_gone == 2) close(err_pipe[0]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    if (reader_gone != 1) close(out_pipe[0]);
    if (reader_gone != 2) close(err_pipe[0]);
    return o;
  }
  int skip = reader_gone == 1 || reader_gone == 2 ? reader_gone - 1 : -1;  // closed before the start
  CollectOutput(pid, out_pipe[0], err_pipe[0], skip, std::chrono::steady_clock::now() + limit, o);
  return o;
}


// A child process that runs until the object goes; standard output is read for the
// port when the program prints it on its first line.
class Child {
 public:
  Child(const std::vector<std::string>& argv, bool reads_port) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    int rc = posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + argv[0]);
    }
    if (reads_port) port_ = ReadPort(out[0]);
    close(out[0]);
    if (reads_port && port_ <= 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      throw std::runtime_error(argv.back() + ": no port printed");
    }
  }
  ~Child() {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int port() const { return port_; }

 private:
  static int ReadPort(int fd) {
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 30000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    return line.empty() ? -1 : std::stoi(line);
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace qvtest

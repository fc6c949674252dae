#include "log/log.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace qv::log {
namespace {

std::mutex& Lock() {
  static std::mutex m;  // never destroyed before a fatal exit: _exit skips destructors
  return m;
}

void WriteAll(const std::string& line) {
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string FormatInfo(std::initializer_list<Piece> pieces) {
  std::string msg;
  bool first = true;
  for (const Piece& p : pieces) {
    if (!first) msg += ' ';
    msg += p.text();
    first = false;
  }
  msg += '\n';
  return msg;
}

std::string FormatFatal(std::initializer_list<Piece> pieces) {
  std::string msg;
  const Piece* prev = nullptr;
  for (const Piece& p : pieces) {
    if (prev && !prev->is_text() && !p.is_text()) msg += ' ';
    msg += p.text();
    prev = &p;
  }
  if (msg.empty() || msg.back() != '\n') msg += '\n';
  return msg;
}

std::string TimePrefix() {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[32];
  size_t n = strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return std::string(buf, n);
}

void Info(std::initializer_list<Piece> pieces) {
  std::string line = TimePrefix() + FormatInfo(pieces);
  std::lock_guard<std::mutex> hold(Lock());
  WriteAll(line);
}

void Fatal(std::initializer_list<Piece> pieces) {
  std::string line = TimePrefix() + FormatFatal(pieces);
  Lock().lock();  // held until the process is gone, so no line follows this one
  WriteAll(line);
  _exit(1);
}

}  // namespace qv::log

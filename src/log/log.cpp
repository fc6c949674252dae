#include "log/log.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "base/quote.h"
#include "log/write_whole.h"

namespace qv::log {
namespace {

constexpr char kOutOfMemory[] = "out of memory";

std::mutex& Lock() {
  static std::mutex m;  // never destroyed before a fatal exit: _exit skips destructors
  return m;
}

// The whole line, with one write where standard error takes it, also when it is
// non-blocking: a line is never cut or dropped, the fatal one least of all. A failure
// has nowhere to be told.
void WriteAll(const char* p, size_t size) { (void)WriteWhole(STDERR_FILENO, p, size); }

// "YYYY/MM/DD HH:MM:SS " into `buf`, without allocating; its length.
size_t FormatTimePrefix(char (&buf)[32]) {
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  return strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
}

// The held lines that this thread's Info and Fatal go to, if any.
thread_local HeldLines* tHeld = nullptr;

// "<time><message>" with one write under the lock.
void WriteLine(std::string_view message) {
  std::string line = TimePrefix();
  line += message;
  std::lock_guard<std::mutex> hold(Lock());
  WriteAll(line.data(), line.size());
}

// A thread whose fatal line is held: it waits for the process to end.
[[noreturn]] void WaitForTheEnd() {
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock lock(mu);
  for (;;) never.wait(lock);
}

void OnNoMemory() { FatalWithoutMemory(kOutOfMemory); }

void OnUncaughtException() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      FatalWithoutMemory(kOutOfMemory);
    } catch (const std::exception& x) {
      FatalWithoutMemory("uncaught exception: ", x.what());
    } catch (...) {
    }
  }
  FatalWithoutMemory("uncaught exception");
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
  return EscapeControls(msg) + '\n';
}

std::string FormatFatal(std::initializer_list<Piece> pieces) {
  std::string msg;
  const Piece* prev = nullptr;
  for (const Piece& p : pieces) {
    if (prev && !prev->is_text() && !p.is_text()) msg += ' ';
    msg += p.text();
    prev = &p;
  }
  // A line feed that already ends the message stands for the one added otherwise.
  if (!msg.empty() && msg.back() == '\n') msg.pop_back();
  return EscapeControls(msg) + '\n';
}

std::string TimePrefix() {
  char buf[32];
  size_t n = FormatTimePrefix(buf);
  return std::string(buf, n);
}

void Info(std::initializer_list<Piece> pieces) {
  if (tHeld != nullptr) {
    tHeld->Info(FormatInfo(pieces));
  } else {
    WriteLine(FormatInfo(pieces));
  }
}

void Fatal(std::initializer_list<Piece> pieces) {
  if (tHeld != nullptr && tHeld->HoldFatal(FormatFatal(pieces))) WaitForTheEnd();
  WriteFatal(FormatFatal(pieces));
}

void WriteFatal(std::string_view message) {
  std::string line = TimePrefix();
  line += message;
  Lock().lock();  // held until the process is gone, so no line follows this one
  WriteAll(line.data(), line.size());
  _exit(1);
}

namespace {

// The lock of every task's held lines, taken before the log's own.
std::mutex& HeldLock() {
  static std::mutex m;  // never destroyed before a fatal exit, as Lock's
  return m;
}

}  // namespace

void HeldLines::Hold(std::string_view message) {
  const uint32_t length = static_cast<uint32_t>(std::min<size_t>(message.size(), UINT32_MAX));
  held_.append(reinterpret_cast<const char*>(&length), sizeof length);
  held_.append(message.substr(0, length));
}

void HeldLines::Info(std::string message) {
  if (!released_.load(std::memory_order_acquire)) {
    std::lock_guard hold(HeldLock());
    if (!released_.load(std::memory_order_relaxed)) {
      Hold(message);
      return;
    }
  }
  WriteLine(message);
}

bool HeldLines::HoldFatal(std::string message) {
  std::lock_guard hold(HeldLock());
  if (released_.load(std::memory_order_relaxed)) return false;
  if (fatal_) held_.resize(fatalAt_);  // in place of the one held
  fatalAt_ = static_cast<uint32_t>(held_.size());
  fatal_ = true;
  Hold(message);
  return true;
}

std::optional<std::string> HeldLines::Release() {
  std::lock_guard hold(HeldLock());
  std::optional<std::string> fatal;
  const std::string_view held = held_;
  for (size_t at = 0; at < held.size();) {
    uint32_t length;
    std::memcpy(&length, held.data() + at, sizeof length);
    const std::string_view message = held.substr(at + sizeof length, length);
    if (fatal_ && at == fatalAt_) {
      fatal.emplace(message);
    } else {
      WriteLine(message);
    }
    at += sizeof length + length;
  }
  std::string().swap(held_);
  fatal_ = false;
  released_.store(true, std::memory_order_release);
  return fatal;
}

HoldLinesOf::HoldLinesOf(HeldLines& lines) : outer_(std::exchange(tHeld, &lines)) {}
HoldLinesOf::~HoldLinesOf() { tHeld = outer_; }

void FatalWithoutMemory(std::string_view prefix, std::string_view detail) noexcept {
  char line[512];
  char time_prefix[32];
  size_t n = FormatTimePrefix(time_prefix);
  std::memcpy(line, time_prefix, n);
  const size_t message = n;
  for (std::string_view part : {prefix, detail}) {
    size_t take = std::min(part.size(), sizeof line - 1 - n);
    std::memcpy(line + n, part.data(), take);
    n += take;
  }
  // Fixed texts and library messages; still, the line must stay one line.
  auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
  std::replace_if(line + message, line + n, control, '?');
  line[n++] = '\n';
  Lock().lock();
  WriteAll(line, n);
  _exit(1);
}

void EndFailuresWithFatalLine() {
  tzset();  // the time zone is read now, so a fatal line later needs no memory for it
  std::set_new_handler(OnNoMemory);
  std::set_terminate(OnUncaughtException);
}

}  // namespace qv::log

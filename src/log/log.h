#pragma once
// The process log on standard error. Every line is the local time, the message and
// a line feed, written with one write(2) under a lock so lines never interleave.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::log {

// Stands for an absent error; prints as "<nil>".
struct Nil {};

// One piece of a log message. Texts are joined differently from the other kinds.
class Piece {
 public:
  Piece(std::string_view text) : text_(text), is_text_(true) {}
  Piece(const char* text) : Piece(std::string_view(text)) {}
  Piece(const std::string& text) : Piece(std::string_view(text)) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Piece(T n) : owned_(std::to_string(n)), text_(owned_), is_text_(false) {}
  Piece(const Error& e) : text_(e.message), is_text_(false) {}
  Piece(Nil) : text_("<nil>"), is_text_(false) {}
  Piece(const std::optional<Error>& e)
      : text_(e ? std::string_view(e->message) : std::string_view("<nil>")), is_text_(false) {}

  Piece(const Piece& o) : owned_(o.owned_), text_(o.owned_.empty() ? o.text_ : owned_), is_text_(o.is_text_) {}
  Piece& operator=(const Piece&) = delete;

  std::string_view text() const { return text_; }
  bool is_text() const { return is_text_; }

 private:
  std::string owned_;
  std::string_view text_;
  bool is_text_;
};

// Message of an informational line: one blank between every two pieces, then "\n".
// Pieces may hold text from the site, so control bytes are written as \xNN: no piece
// can end the line early, start a forged one or drive the terminal.
std::string FormatInfo(std::initializer_list<Piece> pieces);
// Message of a fatal line: a blank only between two pieces neither of which is text;
// "\n" added unless the message already ends with one. Control bytes are written as
// in FormatInfo, all but that one final line feed.
std::string FormatFatal(std::initializer_list<Piece> pieces);
// "YYYY/MM/DD HH:MM:SS " in local time, for now.
std::string TimePrefix();

void Info(std::initializer_list<Piece> pieces);
// Writes the line and ends the process with status 1 at once: no destructors, no
// atexit handlers, no flushing of standard output.
[[noreturn]] void Fatal(std::initializer_list<Piece> pieces);

// The lines of a task that starts before its place in the log has come: they wait here
// until Release, and are stamped with the time they are written, so the log reads as
// if the task had started then. Info and Fatal go here on a thread while a HoldLinesOf
// for it is alive there. A run keeps one a post, so it is small: every one is guarded
// by one lock of the log's, which only tasks that log before their turn contend for.
class HeldLines {
 public:
  HeldLines() = default;
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // An informational message (FormatInfo's): held, or written once released.
  void Info(std::string message);
  // A fatal message (FormatFatal's): true when it is held, and the caller must then
  // go no further, as after Fatal; false once released, for the caller to end the
  // process itself.
  bool HoldFatal(std::string message);
  // Writes the informational lines held, in order, and lets the task's later lines
  // through; returns a fatal message held, unwritten, for the caller to write when its
  // turn comes.
  std::optional<std::string> Release();

 private:
  // Each message as its length (4 bytes) and its bytes, in order: one block for them
  // all, as most tasks hold one line.
  void Hold(std::string_view message);

  std::atomic<bool> released_{false};
  bool fatal_ = false;  // the last message held is a fatal one, at fatalAt_
  uint32_t fatalAt_ = 0;
  std::string held_;
};

// While alive, Info and Fatal on this thread go to `lines`; a Fatal held there blocks
// the thread for good (the process ends when the fatal line's turn comes). Holds
// nothing across a suspension: scope it to code that runs without one.
class HoldLinesOf {
 public:
  explicit HoldLinesOf(HeldLines& lines);
  ~HoldLinesOf();
  HoldLinesOf(const HoldLinesOf&) = delete;
  HoldLinesOf& operator=(const HoldLinesOf&) = delete;

 private:
  HeldLines* outer_;
};

// Writes the fatal line of `message` (FormatFatal's), stamped now, and ends the
// process as Fatal does.
[[noreturn]] void WriteFatal(std::string_view message);

// The fatal line "<prefix><detail>" written without allocating, then the process ends
// as in Fatal: the way out once memory has run out.
[[noreturn]] void FatalWithoutMemory(std::string_view prefix, std::string_view detail = {}) noexcept;

// From here on, an allocation that fails on any thread ends the process with the fatal
// line "out of memory", and an exception that nobody catches with a fatal line naming
// it: status 1 and one line, never an abort.
void EndFailuresWithFatalLine();

}  // namespace qv::log

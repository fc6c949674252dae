#include "gallery/sheet.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "gallery/gallery.h"

namespace qv::gallery {

int64_t Sheet::AddPart(const page::Page& p) {
  // Made numbered 0, a single digit, which the copy replaces with the part's number.
  std::string part;
  const size_t at = AppendWhole(part, p, 0);
  const std::string_view made = part;
  char digits[24];
  const std::lock_guard hold(lock_);
  const int64_t number = ++parts_;
  const auto [end, failed] = std::to_chars(digits, digits + sizeof digits, number);
  (void)failed;  // 24 places take any int64_t
  CopyLocked(made.substr(0, at));
  CopyLocked(std::string_view(digits, static_cast<size_t>(end - digits)));
  CopyLocked(made.substr(at + 1));
  return number;
}

void Sheet::Append(std::string_view text) {
  const std::lock_guard hold(lock_);
  CopyLocked(text);
}

void Sheet::CopyLocked(std::string_view text) {
  while (!text.empty()) {
    if (blocks_.empty() || blocks_.back().size == blocks_.back().capacity) {
      const size_t capacity = std::max(kLeastBlock, held_ / kGrowthShare);
      // Not zeroed: its pages are touched only as the text is copied in.
      blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
    }
    Block& last = blocks_.back();
    const size_t n = std::min(text.size(), last.capacity - last.size);
    std::memcpy(last.data.get() + last.size, text.data(), n);
    last.size += n;
    held_ += n;
    text.remove_prefix(n);
  }
}

size_t Sheet::Size() const {
  const std::lock_guard hold(lock_);
  return held_;
}

size_t Sheet::Blocks() const {
  const std::lock_guard hold(lock_);
  return blocks_.size();
}

int64_t Sheet::Parts() const {
  const std::lock_guard hold(lock_);
  return parts_;
}

std::vector<iovec> Sheet::Pieces() const {
  const std::lock_guard hold(lock_);
  std::vector<iovec> pieces;
  pieces.reserve(blocks_.size());
  for (const Block& b : blocks_) pieces.push_back({b.data.get(), b.size});
  return pieces;
}

std::string Sheet::Text() const {
  const std::lock_guard hold(lock_);
  std::string text;
  text.reserve(held_);
  for (const Block& b : blocks_) text.append(b.data.get(), b.size);
  return text;
}

}  // namespace qv::gallery

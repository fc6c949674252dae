#pragma once
// Bump allocator for one document: nodes, attributes and strings live until the
// whole tree is dropped, so freeing is one pass over a few large blocks.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qv::html {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;

  void* Allocate(size_t size, size_t align) {
    size_t p = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || p + size > capacity_) {
      if (!blocks_.empty() && size > next_block_ / 4) return OwnBlock(size);
      NewBlock(size + align);
      p = (used_ + align - 1) & ~(align - 1);
    }
    used_ = p + size;
    return blocks_.back().get() + p;
  }

  template <class T, class... Args>
  T* New(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena objects are never destroyed");
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  template <class T>
  T* NewArray(size_t n) {
    static_assert(std::is_trivially_destructible_v<T>);
    T* p = static_cast<T*>(Allocate(sizeof(T) * n, alignof(T)));
    for (size_t i = 0; i < n; ++i) new (p + i) T();
    return p;
  }

  std::string_view Copy(std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(Allocate(s.size(), 1));
    std::memcpy(p, s.data(), s.size());
    return {p, s.size()};
  }

  // Appends `more` to `s`, a string from this arena whose allocation holds `capacity`
  // bytes (0 when only `s` is known); updates `capacity`. In place when there is room
  // or the allocation ends the arena's last one; otherwise `s` moves, the second time
  // on to twice what it needs, so a string that keeps growing costs linear time and
  // memory whatever is allocated between its pieces.
  std::string_view Grow(std::string_view s, std::string_view more, size_t& capacity) {
    if (more.empty()) return s;
    size_t room = capacity < s.size() ? s.size() : capacity;
    size_t need = s.size() + more.size();
    char* base = const_cast<char*>(s.data());  // handed out by this arena as writable
    if (need > room && !s.empty() && !blocks_.empty() &&
        base + room == blocks_.back().get() + used_ && used_ + (need - room) <= capacity_) {
      used_ += need - room;
      room = need;
    }
    if (need > room) {
      size_t size = capacity == 0 ? need : 2 * need;
      char* p = static_cast<char*>(Allocate(size, 1));
      if (!s.empty()) std::memcpy(p, s.data(), s.size());
      base = p;
      room = size;
    }
    std::memcpy(base + s.size(), more.data(), more.size());
    capacity = room;
    return {base, need};
  }

  size_t BytesReserved() const { return reserved_; }

  // Fixes the size of every later block: a caller that knows roughly how much it
  // will need keeps the unused tail to less than one block.
  void SetBlockSize(size_t size) {
    next_block_ = size < 4096 ? 4096 : size;
    fixed_block_ = true;
  }

 private:
  void NewBlock(size_t at_least) {
    size_t size = next_block_;
    if (size < at_least) size = at_least;
    if (!fixed_block_ && next_block_ < (size_t{1} << 24)) next_block_ *= 2;
    blocks_.emplace_back(new char[size]);
    capacity_ = size;
    used_ = 0;
    reserved_ += size;
  }

  // A large allocation gets a block of its own, placed before the current block
  // so that the current block's free tail stays in use.
  void* OwnBlock(size_t size) {
    auto block = std::make_unique<char[]>(size);
    char* p = block.get();
    blocks_.insert(blocks_.end() - 1, std::move(block));
    reserved_ += size;
    return p;
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  size_t next_block_ = 16 * 1024;
  size_t reserved_ = 0;
  bool fixed_block_ = false;
};

}  // namespace qv::html

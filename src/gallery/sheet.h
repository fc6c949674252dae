#pragma once
// The gallery's sections as the posts are read: appended from any thread into a chain
// of blocks that are never moved, and written out with one gathered write at the end.
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "page/page.h"

namespace qv::gallery {

class Sheet {
 public:
  // A new block takes what is held over this (8 blocks of the least size, then a
  // growth of 1/8): what is held is never copied, the unused tail of the last block
  // stays within an eighth of the text, and a gigabyte takes some 80 blocks.
  static constexpr size_t kLeastBlock = 64 * 1024;
  static constexpr size_t kGrowthShare = 8;

  Sheet() = default;
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  // Appends `p`'s part (AppendWhole) numbered one past the last part added, and
  // returns the number: the numbers follow the order of the parts in the text. The
  // part is made before the lock is taken; only its copy holds it.
  int64_t AddPart(const page::Page& p);
  // Appends `text` as it is.
  void Append(std::string_view text);

  size_t Size() const;
  size_t Blocks() const;
  int64_t Parts() const;
  // The text held, a piece a block in order, for writev(2); good until the next append.
  std::vector<iovec> Pieces() const;
  // The text held, joined.
  std::string Text() const;

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t capacity = 0;
  };
  // Copies `text` after what is held, opening blocks as it needs them.
  void CopyLocked(std::string_view text);

  mutable std::mutex lock_;
  std::vector<Block> blocks_;
  size_t held_ = 0;
  int64_t parts_ = 0;
};

}  // namespace qv::gallery

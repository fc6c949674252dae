#pragma once
// How many pages are parsed and read at once. Parsing is CPU work, so more pages at
// once than there are cores gain nothing and hold a tree each; past a share of text,
// a page waits until the larger pages before it are done.
#include <cstddef>

namespace qv::page {

// Held while a page is parsed and read and its tree released. The process's slots are
// one a core; a page of `textBytes` also takes that much of a shared amount of text,
// and a page larger than that amount parses alone.
class ParseSlot {
 public:
  explicit ParseSlot(size_t textBytes);
  ~ParseSlot();
  ParseSlot(const ParseSlot&) = delete;
  ParseSlot& operator=(const ParseSlot&) = delete;

 private:
  size_t weight_;
};

}  // namespace qv::page

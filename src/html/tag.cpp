#include "html/tag.h"

#include <array>

namespace qv::html {
namespace {

constexpr std::string_view kNames[] = {
    "",
#define QV_TAG_NAME(e, n) n,
    QV_HTML_TAGS(QV_TAG_NAME)
#undef QV_TAG_NAME
};
constexpr size_t kTagCount = static_cast<size_t>(Tag::Count);
static_assert(std::size(kNames) == kTagCount);
static_assert(kTagCount <= 256, "Tag is one byte");

constexpr uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Open addressing, built at compile time; 0 marks an empty slot.
constexpr size_t kSlots = 512;
static_assert(kSlots >= 2 * kTagCount);

constexpr std::array<uint8_t, kSlots> BuildTable() {
  std::array<uint8_t, kSlots> t{};
  for (size_t i = 1; i < kTagCount; ++i) {
    size_t s = Hash(kNames[i]) & (kSlots - 1);
    while (t[s] != 0) s = (s + 1) & (kSlots - 1);
    t[s] = static_cast<uint8_t>(i);
  }
  return t;
}
constexpr std::array<uint8_t, kSlots> kTable = BuildTable();

}  // namespace

Tag LookupTag(std::string_view name) {
  if (name.empty() || name.size() > 15) return Tag::Unknown;
  size_t s = Hash(name) & (kSlots - 1);
  while (uint8_t i = kTable[s]) {
    if (kNames[i] == name) return static_cast<Tag>(i);
    s = (s + 1) & (kSlots - 1);
  }
  return Tag::Unknown;
}

std::string_view TagName(Tag tag) { return kNames[static_cast<size_t>(tag)]; }

}  // namespace qv::html

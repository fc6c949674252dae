#pragma once
// What a run holds for its posts, bounded whatever N and whatever the site sends.
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace qv::page {
struct Page;
}

namespace qv::run {

// The bytes the walk's links and the post records may hold together. An honest post of
// the sample site costs a run about 2.7 KB all told (its link in the walk, its task,
// its record and its gallery section: 313 MB peak at N = 100,000, 74 MB at N =
// 10,000), and is charged 3.8 KB below, all of it in the walk; so some 280,000 such
// posts fit, about 800 MB of them, and beside the 512 MiB answer budget and the parse
// slots the process stays under 2 GiB. An endless listing, or posts of huge texts,
// end the run at the limit instead of in the out-of-memory killer.
inline constexpr size_t kHeldLimit = size_t{1} << 30;

// A link in the walk's map beyond its bytes, which the map holds twice (key and
// value): the node, its hash, its bucket and the allocator's headers, about 136
// bytes as measured (210 bytes a link of 38 characters).
inline constexpr size_t kLinkEntryBytes = 136;
// Reserved for each link held below N, for the post it will become: its task, its
// record and its gallery section's frame, 2.1 KB as measured, with a margin, and
// kPostTextAllowance for its texts, so an honest run is refused in its walk, before
// any post is fetched, or not at all.
inline constexpr size_t kPostTextAllowance = 1024;
inline constexpr size_t kPostRecordBytes = 2560 + kPostTextAllowance;

// The charge of one link the walk holds, the post it will be or not.
size_t LinkBytes(std::string_view link, bool becomesPost);
// The charge of a post's record beyond its reservation: of its texts, each held in the
// record and written into the gallery escaped (up to 5 bytes a byte), its link, held
// as the record's Url and the sub-page key and written twice into the gallery, the
// embed address while it waits for that page, and the listing links a post of neither
// kind keeps, what passes kPostTextAllowance.
size_t PostTextBytes(const page::Page& post);

// The run's count against kHeldLimit; any thread may charge it.
class HeldBudget {
 public:
  explicit HeldBudget(size_t limit = kHeldLimit) : limit_(limit) {}
  HeldBudget(const HeldBudget&) = delete;
  HeldBudget& operator=(const HeldBudget&) = delete;

  // Adds `bytes`; past the limit the run ends with the fatal line that names it.
  void Charge(size_t bytes);
  // Adds `bytes`; false past the limit, for the caller to end the run with
  // OverLimit(), the fatal line's message.
  [[nodiscard]] bool TryCharge(size_t bytes);
  std::string OverLimit() const;

 private:
  const size_t limit_;
  std::atomic<size_t> held_{0};
};

}  // namespace qv::run

/*
 * Turns links and post records into byte charges and adds them to one atomic count, which is never
 * lowered.
 */
#include "run/held_budget.h"

#include <string>

#include "log/log.h"
#include "page/page.h"

namespace qv::run {

size_t LinkBytes(std::string_view link, bool becomesPost) {
  // A 38-byte link costs 136 + 76 = 212 bytes, or 3,796 when it becomes a post.
  return kLinkEntryBytes + 2 * link.size() + (becomesPost ? kPostRecordBytes : 0);
}

size_t PostTextBytes(const page::Page& post) {
  constexpr size_t kEscapedCopies = 1 + 5;
  constexpr size_t kLinkCopies = 2 + 2;
  size_t bytes = kEscapedCopies * (post.Title.size() + post.Thumbnail.size() + post.VideoUri.size()) +
                 kLinkCopies * post.Url.Markup().size() + (post.EmbedUrl ? post.EmbedUrl->size() : 0);
  // A post of neither kind keeps its own listing links.
  for (const auto& [link, value] : post.Hrefs) bytes += LinkBytes(link, false);
  // Comparing first keeps the unsigned subtraction from wrapping.
  return bytes > kPostTextAllowance ? bytes - kPostTextAllowance : 0;
}

void HeldBudget::Charge(size_t bytes) {
  if (!TryCharge(bytes)) log::Fatal({OverLimit()});
}

bool HeldBudget::TryCharge(size_t bytes) {
  // fetch_add returns the count before this charge, hence the second addition; reaching the limit
  // exactly passes, and a refused charge stays counted.
  return held_.fetch_add(bytes, std::memory_order_relaxed) + bytes <= limit_;
}

std::string HeldBudget::OverLimit() const {
  return "links and post records over the run's limit of " + std::to_string(limit_) + " bytes";
}

}  // namespace qv::run

#include "page/sub_pages.h"

#include <utility>
#include <vector>

#include "page/page.h"

namespace qv::page {

SubPageMap::Held& SubPageMap::Made() {
  std::call_once(made_, [this] { held_ = std::make_unique<Held>(); });
  return *held_;
}

void SubPageMap::Add(std::unique_ptr<Page> page) {
  Held& held = Made();
  std::lock_guard hold(held.SubPagesLock);
  const std::string_view link = page->Url.Markup();
  // The key views the record it maps to: a record held under the link goes with its key.
  held.map.erase(link);
  held.map.emplace(link, std::move(page));
}

const SubPageMap::Map& SubPageMap::Read() const {
  static const Map kNone;
  return held_ ? held_->map : kNone;
}

SubPageMap::~SubPageMap() {
  if (!held_) return;
  std::vector<std::unique_ptr<Page>> left;
  for (auto& [link, page] : held_->map) left.push_back(std::move(page));
  held_->map.clear();
  while (!left.empty()) {
    std::unique_ptr<Page> page = std::move(left.back());
    left.pop_back();
    if (!page || !page->SubPages.held_) continue;
    for (auto& [link, sub] : page->SubPages.held_->map) left.push_back(std::move(sub));
    page->SubPages.held_->map.clear();
  }
}

}  // namespace qv::page

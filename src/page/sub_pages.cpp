#include "page/sub_pages.h"

#include <utility>
#include <vector>

#include "page/page.h"

namespace qv::page {

void SubPageMap::Add(std::unique_ptr<Page> page) {
  std::lock_guard hold(SubPagesLock);
  std::string link = page->Url.Markup();
  map_.insert_or_assign(std::move(link), std::move(page));
}

SubPageMap::~SubPageMap() {
  std::vector<std::unique_ptr<Page>> left;
  for (auto& [link, page] : map_) left.push_back(std::move(page));
  map_.clear();
  while (!left.empty()) {
    std::unique_ptr<Page> page = std::move(left.back());
    left.pop_back();
    if (!page) continue;
    for (auto& [link, sub] : page->SubPages.map_) left.push_back(std::move(sub));
    page->SubPages.map_.clear();
  }
}

}  // namespace qv::page

#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qv::page {

struct Page;

// The post records of a page, each under its link. Workers add to it at the same time,
// one at a time under its lock; it is read only once every worker is done.
class SubPageMap {
 public:
  using Map = std::unordered_map<std::string, std::unique_ptr<Page>>;

  SubPageMap() = default;
  SubPageMap(const SubPageMap&) = delete;
  SubPageMap& operator=(const SubPageMap&) = delete;
  // Takes nested records apart from the top: no destructor nests in another.
  ~SubPageMap();

  // Registers `page` under its Url, in place of a record held there. Any thread.
  void Add(std::unique_ptr<Page> page);

  // Reading takes no lock: only once every Add is ordered before it, as the run's
  // receipt of every worker's completion orders them (each worker adds, then sends).
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }

 private:
  std::mutex SubPagesLock;
  Map map_;
};

}  // namespace qv::page

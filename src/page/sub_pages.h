#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace qv::page {

struct Page;

// The post records of a page, each under its link. Workers add to it at the same time,
// one at a time under its lock; it is read only once every worker is done. Only the
// front page ever holds one, so a map and its lock are made with the first Add: a
// post's record, of which a run keeps many, carries no empty map.
class SubPageMap {
 public:
  // Keyed by a view of the record's own Url, which lives as long as the record.
  using Map = std::unordered_map<std::string_view, std::unique_ptr<Page>>;

  SubPageMap() = default;
  SubPageMap(const SubPageMap&) = delete;
  SubPageMap& operator=(const SubPageMap&) = delete;
  // Takes nested records apart from the top: no destructor nests in another.
  ~SubPageMap();

  // Registers `page` under its Url, in place of a record held there. Any thread.
  void Add(std::unique_ptr<Page> page);

  // Reading takes no lock: only once every Add is ordered before it, as the run's
  // receipt of every worker's completion orders them (each worker adds, then sends).
  Map::const_iterator begin() const { return Read().begin(); }
  Map::const_iterator end() const { return Read().end(); }
  bool empty() const { return Read().empty(); }
  size_t size() const { return Read().size(); }

 private:
  struct Held {
    std::mutex SubPagesLock;
    Map map;
  };
  const Map& Read() const;
  Held& Made();

  std::once_flag made_;
  std::unique_ptr<Held> held_;
};

}  // namespace qv::page

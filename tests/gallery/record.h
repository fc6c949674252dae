#pragma once
// A record made by hand, with the fields the gallery reads.
#include <memory>
#include <string>

#include "page/page.h"

namespace qvtest {

inline std::unique_ptr<qv::page::Page> Record(std::string url, std::string type, std::string title = "",
                                              std::string thumbnail = "", std::string video = "") {
  auto p = std::make_unique<qv::page::Page>();
  p->Url = qv::page::EscapedLink::FromMarkup(std::move(url));
  p->Type = std::move(type);
  p->Title = std::move(title);
  p->Thumbnail = std::move(thumbnail);
  p->VideoUri = std::move(video);
  return p;
}

}  // namespace qvtest

#pragma once
// The record of one fetched page: the front page, a listing page, a post or an
// embed page.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "html/node.h"
#include "page/sub_pages.h"
#include "pager/get_page.h"

namespace qv::page {

// Every link maps to itself, so merging two maps is a set union.
using LinkMap = std::unordered_map<std::string, std::string>;

struct Page {
  std::string Url;   // as given to PageCreator, byte for byte
  std::string Type;  // "video", "pictures" or ""
  pager::PageText Text;
  LinkMap Hrefs;
  std::string Title;
  std::string Thumbnail;
  std::string VideoUri;
  SubPageMap SubPages;

  // The document tree of Text, parsed on the first call. A record is only ever read by
  // one thread at a time (the one that made it, or the main thread once a worker's
  // completion has handed it over), so the first call needs no lock.
  const html::Document& Dom();
  bool IsParsed() const { return dom_ != nullptr; }

  // Adds the links of the page's listing entries to Hrefs and returns Hrefs itself.
  // An entry without a link ends the process with "Not found".
  LinkMap& GetItems();
  // Reads the description and preview image, then what the kind calls for; the text
  // and tree are released before an embed page is fetched.
  void GetByType();
  void GetInfo();
  void GetVideo();
  // Drops Text and the tree once nothing reads them any more, so a run's memory does
  // not grow with page size times the number of posts.
  void ReleaseContent();

 private:
  // The embed page's address, from the tree; and the fetch of that page.
  std::optional<std::string> EmbedAddress();
  void FetchVideo(const std::optional<std::string>& address);

  std::unique_ptr<html::Document> dom_;
};

// "video" when the address holds "/video/", else "pictures" when it holds
// "/pictures/", else "".
std::string KindOf(std::string_view url);

// A record of `text` as fetched from `url`: kind from the address, the tree not yet
// parsed, maps and details empty.
std::unique_ptr<Page> PageOfText(std::string_view url, pager::PageText text);

// The video file's address in an embed page: read from its raw text, whose tree is
// never built.
std::string VideoUriOf(const Page& embedPage);

// Fetches `url` into a new record. A failed fetch ends the process with the error's
// text.
std::unique_ptr<Page> PageCreator(std::string_view url);
// The same, fetched at `fetchAddress`: for a link kept in its escaped form while the
// site is asked for the address it stands for. Url and Type come from `url`.
std::unique_ptr<Page> PageCreator(std::string_view url, std::string_view fetchAddress);

}  // namespace qv::page

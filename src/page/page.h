#pragma once
// The record of one fetched page: the front page, a listing page, a post or an
// embed page. A record does no I/O: it is made from a page text already fetched.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "html/node.h"
#include "page/link.h"
#include "page/sub_pages.h"
#include "pager/get_page.h"
#include "pager/transport.h"
#include "task/task.h"

namespace qv::page {

// Links as taken from the markup (see EscapedLink). Every link maps to itself, so
// merging two maps is a set union.
using LinkMap = std::unordered_map<std::string, std::string>;

struct Page {
  EscapedLink Url;   // as given to PageCreator
  std::string Type;  // "video", "pictures" or ""
  pager::PageText Text;
  std::string StatusLine;  // of the answer that gave Text
  LinkMap Hrefs;
  std::string Title;
  std::string Thumbnail;
  std::string VideoUri;
  // Set by GetByType for a video post that names its embed page: the page whose
  // text gives VideoUri (see VideoUriOf), fetched by whoever runs the post.
  std::optional<std::string> EmbedUrl;
  SubPageMap SubPages;

  // The document tree of Text, parsed on the first call. A record is only ever read by
  // one thread at a time: its post's task carries it from thread to thread through
  // hand-overs that order the accesses, and the main thread reads it once the task's
  // completion is taken. So the first call needs no lock.
  const html::Document& Dom();
  bool IsParsed() const { return dom_ != nullptr; }

  // Adds the links of the page's listing entries to Hrefs and returns Hrefs itself.
  // An entry without a link ends the process with "Not found".
  LinkMap& GetItems();
  // Reads the description and preview image, then what the kind calls for (a video
  // post's EmbedUrl, a post of neither kind's own links), and releases the text and
  // tree. CPU work only; a run does it holding a parse slot (page/parse_slots.h).
  void GetByType();
  void GetInfo();
  // Drops Text, its status line and the tree once nothing reads them any more, so a
  // run's memory does not grow with page size times the number of posts.
  void ReleaseContent();

 private:
  std::unique_ptr<html::Document> dom_;
};

// "video" when the address holds "/video/", else "pictures" when it holds
// "/pictures/", else "".
std::string KindOf(std::string_view url);

// A record of `text` as fetched from `url`: kind from the address, the tree not yet
// parsed, maps and details empty.
std::unique_ptr<Page> PageOfText(EscapedLink url, pager::PageText text);

// The video file's address in an embed page: read from its raw text, whose tree is
// never built.
std::string VideoUriOf(const Page& embedPage);

// Fetches the address `url` stands for, in `lane`, into a new record; Url and Type
// come from `url`. A failed fetch ends the process with the error's text. The task
// goes on on the thread that ended the fetch.
task::Task<std::unique_ptr<Page>> PageCreator(pager::Transport& transport, EscapedLink url,
                                              pager::Lane lane = pager::Lane::kAny);

}  // namespace qv::page

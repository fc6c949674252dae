#include "page/page.h"

#include "html/parser.h"

namespace qv::page {

const html::Document& Page::Dom() {
  if (!dom_) {
    // Once the text is released there is none to read: the tree of the empty text.
    std::string_view text = Text ? std::string_view(*Text) : std::string_view();
    dom_ = std::make_unique<html::Document>(html::Parse(text, {.scripting = true}));
  }
  return *dom_;
}

void Page::ReleaseContent() {
  Text.reset();
  std::string().swap(StatusLine);
  dom_.reset();
}

}  // namespace qv::page

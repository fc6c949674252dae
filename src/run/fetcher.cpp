#include "run/fetcher.h"

#include <utility>

#include "log/log.h"
#include "run/fetch_address.h"

namespace qv::run {

void fetcher(const std::string& url, page::Page& mainPage, Channel& ch) {
  log::Info({"Fetcher: ", url});
  // The link keeps its escaped form as Url and key; the site is asked for the address
  // it stands for.
  std::unique_ptr<page::Page> subPage = page::PageCreator(url, FetchAddress(url));
  subPage->GetByType();
  subPage->ReleaseContent();
  mainPage.SubPages.Add(std::move(subPage));
  ch.Send(url);
}

}  // namespace qv::run

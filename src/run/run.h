#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "page/page.h"
#include "run/channel.h"
#include "run/task_pool.h"
#include "run/workers.h"

namespace qv::run {

// The site's front page; set at build time.
extern const char* const BaseUrl;

// What a run leaves: the gallery text and everything it was made from. The entry
// point writes the text and ends the process without taking the rest apart;
// destroying it joins the idle worker threads (members go in reverse order, so the
// threads before the channel their last sends used) and frees the records.
struct Finished {
  std::unique_ptr<page::Page> mainPage;
  std::unique_ptr<Channel> ch;
  std::unique_ptr<TaskPool> workers;
  std::string gallery;
};

// Everything between the start line and the output: the front page, the listing
// walk, the workers, and the gallery text they make.
Finished Run(int64_t total);

}  // namespace qv::run

// quorvane: gathers post links from the site's listings, fetches N posts at once and
// prints one HTML gallery page of them.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/count.h"
#include "log/log.h"
#include "log/write_whole.h"
#include "pager/shared_client.h"
#include "pager/wire/open_files.h"
#include "run/run.h"

// Seconds without a received byte after which a fetch fails: fixed when the tool is
// built, so nothing at run time can change it.
#ifndef QUORVANE_STALL_SECONDS
#error "QUORVANE_STALL_SECONDS must be defined"
#endif
// Seconds a whole fetch may take, redirects included, fixed the same way.
#ifndef QUORVANE_TOTAL_SECONDS
#define QUORVANE_TOTAL_SECONDS 300
#endif

namespace {

constexpr const char* kUsageTail = " [number of posts to fetch]";

// The page in one gathered write where standard output takes it whole, and in as many
// as it needs when it is a non-blocking pipe that takes less. A reader that went away (EPIPE,
// as after `| head`) is no failure; any other failure is fatal, so a gallery that was
// not written (a full disk) never ends with END and status 0.
void WriteOut(std::vector<iovec> pieces) {
  int failed = qv::log::WriteWhole(STDOUT_FILENO, pieces.data(), pieces.size());
  if (failed != 0 && failed != EPIPE) qv::log::Fatal({"write standard output: ", std::strerror(failed)});
}

}  // namespace

int main(int argc, char** argv) {
  namespace log = qv::log;
  log::EndFailuresWithFatalLine();
  // A reader that quits early must not end the run: a write to a closed pipe then
  // fails with EPIPE, which the gallery and log writes ignore. Set before any thread.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) log::Fatal({"cannot ignore SIGPIPE"});
  qv::pager::RaiseOpenFileLimit();
  const char* self = argc > 0 ? argv[0] : "";
  if (argc < 2) log::Fatal({"Usage ", self, kUsageTail});

  qv::Result<int64_t> total = qv::ParseCount(argv[1]);
  if (!total || *total < 1) {
    log::Info({"Usage ", self, kUsageTail});
    if (!total) log::Fatal({"Error: ", total.error()});
    log::Fatal({"Error: ", log::Nil{}});
  }

  log::Info({"START Quorvane version:1.0"});
  // Blocks of 128 KiB and more (page texts, tree blocks) are mapped on their own and
  // go back to the system when freed. glibc would otherwise raise that threshold as
  // such blocks are freed, and the trees of large posts, parsed on many threads, would
  // stay in each thread's heap after they are dropped. A sanitizer's allocator refuses
  // the setting, and the run goes on without it.
  (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Never taken apart: the process ends (below, or at a fatal line) with it running.
  auto client = qv::pager::SharedClient::Make(qv::pager::ClientLimits{
      .stall = std::chrono::seconds{QUORVANE_STALL_SECONDS},
      .total = std::chrono::seconds{QUORVANE_TOTAL_SECONDS},
  });
  if (!client) log::Fatal({std::string_view(client.error().message)});
  qv::run::Finished run = qv::run::Run(*total, **client);
  run.tail += '\n';
  WriteOut(run.Pieces());
  log::Info({"END"});
  // Both streams are written with write(2), so nothing is left in a buffer. The
  // records, the idle threads and the connections go with the process: freeing and
  // joining them first would only delay the exit.
  _exit(0);
}

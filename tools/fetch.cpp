// fetch <address>...: fetches every address at once through one client, then
// writes the page texts to standard output in the order given. On a failure it
// writes the error text to standard error and exits with status 1. The proxy
// settings come from the environment, as in the tool.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pager/fetch_all.h"
#include "pager/shared_client.h"

namespace {

bool WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <address>...\n", argv[0]);
    return 2;
  }
  auto client = qv::pager::SharedClient::Make();
  if (!client) {
    WriteAll(2, client.error().message + "\n");
    return 1;
  }
  auto pages = qv::pager::FetchAll(**client, std::vector<std::string>(argv + 1, argv + argc));
  for (const auto& page : pages) {
    if (!page.ok()) {
      WriteAll(2, page.error().message + "\n");
      return 1;
    }
  }
  for (const auto& page : pages) {
    if (!WriteAll(1, **page)) return 1;
  }
  return 0;
}

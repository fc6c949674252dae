// Post pages built to make the tree builder blow up (each once cost gigabytes or
// millions of nodes): the run still gives the complete gallery, inside an
// address-space limit far below what the blow-up took.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include "e2e/gallery_check.h"
#include "e2e/sample_site.h"
#include "support/numbered.h"

namespace {

using namespace qvtest;

// Generous for a run of the tool (a sanitizer build reserves far more address space
// than it uses; it is left unlimited), far below the gigabytes of the blow-ups.
constexpr long kAddressSpaceMiB = 1024;

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

TEST(HostilePage, TreeBuilderBlowUpsStillGiveTheGallery) {
  struct Case {
    const char* label;
    std::string tail;  // markup added to the end of every post page's body
  } cases[] = {
      {"20,000 <body aN=x> tags", Numbered("<body a#=x>", 20000)},
      {"20,000 <html aN=x> tags", Numbered("<html a#=x>", 20000)},
      {"foster-parented text between 40,000 comments", "<table>" + Numbered("x<!---->", 40000)},
      {"4,000 formatting elements reconstructed in 4,000 paragraphs",
       "<div>" + Numbered("<b a#>", 4000) + "</div>" + Numbered("<p>x</p>", 4000)},
  };
  const std::filesystem::path tail = std::filesystem::temp_directory_path() /
                                     ("qv-hostile-" + std::to_string(getpid()) + ".html");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(tail) << c.tail;
    SampleSite site({"--post-tail", tail.string(), "--front", "video/1,video/2"});
    const std::string limit =
        Sanitized() ? "" : "ulimit -v " + std::to_string(kAddressSpaceMiB * 1024) + " && ";
    Outcome o = RunProgram("/bin/sh", {"-c", limit + "exec \"$0\" 2", kTool},
                           {"HTTP_PROXY=" + site.Direct(), "http_proxy", "HTTPS_PROXY",
                            "https_proxy", "NO_PROXY", "no_proxy", "REQUEST_METHOD"},
                           std::chrono::seconds(120));
    ExpectCompleteGallery(o, 2);
  }
  std::filesystem::remove(tail);
}

}  // namespace

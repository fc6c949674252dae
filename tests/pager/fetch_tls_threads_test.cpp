// Fetches over TLS from many transfers at once in one process.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pager/fetch_tls_fixture.h"
#include "support/deadline.h"

namespace {

using qvtest::FetchTlsTest;
using qvtest::Text;

TEST_F(FetchTlsTest, ConcurrentFetchesShareOneConnection) {
  qvtest::Watchdog watchdog("the fetch program and nginx's log");
  std::vector<std::string> urls;
  for (int i = 0; i < 20; ++i) urls.push_back(nginx_->Url("/hello.txt?n=" + std::to_string(i)));
  size_t before = nginx_->AccessLog(0).size();
  auto o = Fetch(urls);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.size(), 20 * Text(3000).size());
  auto log = nginx_->AccessLog(before + 20);
  ASSERT_EQ(log.size(), before + 20);
  std::set<std::string> connections;
  for (size_t i = before; i < log.size(); ++i) {
    EXPECT_TRUE(log[i].starts_with("HTTP/2.0 \"Quorvane/2.0\" ")) << log[i];
    std::istringstream fields(log[i]);
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    connections.insert(words.at(words.size() - 2));
  }
  EXPECT_EQ(connections.size(), 1u);
}

}  // namespace

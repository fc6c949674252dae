#include "pager/wire/connection_gate.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace qv::pager {
namespace {

using Gate = ConnectionGate<int>;
using Held = std::deque<int>;

TEST(ConnectionGateTest, HoldsAnOriginsTransfersWhileItsConnectionsAreSetUp) {
  Gate gate;
  EXPECT_TRUE(gate.Admit("a:443", 1));
  gate.Opening("a:443");
  gate.Opening("a:443");
  EXPECT_FALSE(gate.Admit("a:443", 2));
  EXPECT_FALSE(gate.Admit("a:443", 3));
  EXPECT_TRUE(gate.Admit("b:443", 4)) << "another origin is not held";

  // A failed connection tells nothing: the origin stays gated while one is set up.
  EXPECT_EQ(gate.Settled("a:443", true), Held{});
  EXPECT_FALSE(gate.Admit("a:443", 5));
  EXPECT_EQ(gate.Settled("a:443", true), (Held{2, 3, 5}));
  EXPECT_TRUE(gate.Admit("a:443", 6));
  // A late settling of a connection nobody waits for releases nothing.
  EXPECT_EQ(gate.Settled("a:443", true), Held{});
}

// An HTTP/1.1 origin's transfers each need a connection: held behind one another's
// handshakes, they would set up their connections one at a time.
TEST(ConnectionGateTest, AnOriginWithoutHttp2IsLetThroughFromThen) {
  Gate gate;
  gate.Opening("h1:443");
  gate.Opening("h1:443");
  EXPECT_FALSE(gate.Admit("h1:443", 1));
  EXPECT_EQ(gate.Settled("h1:443", false), Held{1}) << "released before the other connection is ready";
  gate.Opening("h1:443");
  EXPECT_TRUE(gate.Admit("h1:443", 2));
  EXPECT_TRUE(gate.Admit("h1:443", 3));
  EXPECT_EQ(gate.Settled("h1:443", true), Held{});

  // An HTTP/2 origin beside it is still held.
  gate.Opening("h2:443");
  EXPECT_FALSE(gate.Admit("h2:443", 4));
  EXPECT_EQ(gate.Settled("h2:443", true), Held{4});
}

}  // namespace
}  // namespace qv::pager

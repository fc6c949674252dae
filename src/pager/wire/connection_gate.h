#pragma once
// Holds back new transfers to an origin while a connection to it is being set up.
//
// libcurl 7.88 lets a transfer that may multiplex take a connection to its origin
// that is still connecting: its choice of a connection (url.c, ConnectionExists)
// weighs the stream limit only once a connection is known to speak HTTP/2, so a
// connection that is still in its TCP connect, its proxy's CONNECT or its TLS
// handshake counts as one with streams to spare. The transfer then sends its request
// at once and fails ("send: no filter connected" through a tunnel). That happens as
// soon as a second connection to an HTTP/2 origin is needed: the first one is at the
// server's stream limit, or the server is ending it. A transfer not yet handed to
// curl cannot be given such a connection, so new transfers to an origin wait here
// until each connection being set up to it is ready or has failed.
//
// An origin whose connection came up without HTTP/2 is let through from then on: its
// transfers cannot share a connection, and holding each behind the last one's
// handshake would set up its connections one at a time.
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace qv::pager {

template <class Item>
class ConnectionGate {
 public:
  // Whether `item` for `origin` may be handed to curl now; if not, it is held.
  bool Admit(const std::string& origin, Item item) {
    if (single_.contains(origin)) return true;
    auto found = opening_.find(origin);
    if (found == opening_.end()) return true;
    found->second.held.push_back(item);
    return false;
  }

  // A transfer began a new connection to `origin`.
  void Opening(const std::string& origin) {
    if (!single_.contains(origin)) ++opening_[origin].connections;
  }

  // A connection begun to `origin` is ready, or failed; `multiplexes` says whether a
  // ready one speaks HTTP/2. Returns the held items that may go now: all of them once
  // no connection to the origin is being set up, or once it is known not to multiplex.
  std::deque<Item> Settled(const std::string& origin, bool multiplexes) {
    if (!multiplexes) single_.insert(origin);
    auto found = opening_.find(origin);
    if (found == opening_.end() || (--found->second.connections > 0 && multiplexes)) return {};
    std::deque<Item> released = std::move(found->second.held);
    opening_.erase(found);
    return released;
  }

 private:
  struct Origin {
    int connections = 0;
    std::deque<Item> held;
  };
  std::unordered_map<std::string, Origin> opening_;
  std::unordered_set<std::string> single_;  // origins whose connections speak HTTP/1.1
};

}  // namespace qv::pager

#pragma once
// Every limit of the HTTP client, each with its reason: a new limit goes here. It
// includes nothing of ours, so every room reads its limits here.
#include <chrono>
#include <cstddef>

namespace qv::pager {

// --- Time ---

// The client's time limits, all set where the client is made.
struct ClientLimits {
  // Without a received byte, a transfer ends after `stall`.
  std::chrono::seconds stall{120};
  // A whole fetch, redirects included, however steadily bytes come. Crawlers bound a
  // download's total time, as sites tarpit them on purpose; a 15 MB page at 100 kB/s
  // still fits.
  std::chrono::seconds total{300};
  // Name lookup and TCP connection; then the TLS handshake on its own.
  std::chrono::seconds connect{30};
  std::chrono::seconds tls_handshake{10};
};

// A new connection to a host that is answering other requests, still not made after
// this, met a full listen queue that dropped its SYN: the retransmission comes only
// after 1 s (RFC 6298, section 2.1), then 3 s, 7 s... It is ended and sent again under
// the host's lowered limit. Far above a distant host's round trip.
inline constexpr std::chrono::milliseconds kOverdueConnect{750};

// A request on a new connection waits at least this long for its answer's first
// byte before it counts as overdue (HostLimit::AnswerLateness): far above an answer's
// time on a loopback or LAN, and well below the 120 s stall that the connection would
// otherwise meet.
inline constexpr std::chrono::milliseconds kAnswerFloor{500};

// How often a network thread looks for transfers over a limit while any run: the
// time limits above are met this late at most.
inline constexpr std::chrono::milliseconds kSweepInterval{250};

// The longest wait a Retry-After value gets: a site may ask for an hour, and the run
// waits for every post.
inline constexpr std::chrono::seconds kRetryAfterCap{5};
// Without Retry-After, the first wait after an answer that says its host is
// overloaded (BusyWait), doubling with each send again: a quarter second, then half,
// then one, is time for a small server's queue to drain.
inline constexpr std::chrono::milliseconds kBusyBackoff{250};

// TCP keep-alive probes on an idle connection start after this and repeat this often,
// so a peer gone without a word is found before the stall limit.
inline constexpr long kKeepAliveSeconds = 30;
// An idle connection older than this is not reused: servers close theirs after a
// minute or so, and a request sent on one they closed is lost.
inline constexpr long kIdleConnectionSeconds = 90;

// --- Fetches, requests and sends ---

// Fetches in progress at once, at most: each holds an easy handle and its buffers
// (about 22 KiB) while it runs, so a run of 10,000 posts does not hold 10,000 of them.
// More wait their turn in order, holding only their address.
inline constexpr size_t kMaxFetchesAtOnce = 1024;

// Requests of one fetch: the first and up to 9 redirects, so a redirect loop ends.
inline constexpr int kMaxRequests = 10;

// Sends of one request: the first and up to 3 more while it was not processed (a
// GET may be sent again, RFC 9110, section 9.2.2). The last goes on a connection of
// its own.
inline constexpr int kSends = 4;
// Sends again of one request that an overloaded host did not process, beside those
// above, as long as its host limit asks for them (HostLimit::Done): a last bound.
inline constexpr int kOverloadedResends = 16;
// Sends again of one request whose answer said its host is overloaded (BusyWait),
// beside all those above; the answer to the last is the page.
inline constexpr int kBusyResends = 3;

// --- Bytes held ---

// Per answer, as received and as decoded. A single page of 15 MB exists on the web
// (long one-page manuals, data tables); four times that leaves room for any honest
// page while a bomb or an endless body ends long before it can hurt the process.
inline constexpr size_t kMaxRawBody = size_t{64} << 20;
inline constexpr size_t kMaxDecodedBody = size_t{64} << 20;
// All answers together (AnswerBudget): eight answers at the limit, or hundreds of
// ordinary pages.
inline constexpr size_t kAnswerBudget = size_t{512} << 20;

// A redirect's body is read this far so that its connection can serve again.
inline constexpr size_t kRedirectBodyLimit = 2048;
// The largest body of a proxy's challenge to CONNECT that is read for the next CONNECT.
inline constexpr size_t kChallengeBodyLimit = 65536;

// libcurl's fixed limits on an answer's header block, which no option raises: a line
// (CURL_MAX_HTTP_HEADER, checked where the error texts are made) and the whole block.
inline constexpr long kHeaderLineLimit = 100 * 1024;
inline constexpr long kHeaderBlockLimit = 300 * 1024;
// The trailer section after a body: curl keeps its fields and sets no bound of its
// own, so it is bounded as curl bounds a header block, and by fields.
inline constexpr size_t kTrailerBytesLimit = kHeaderBlockLimit;
inline constexpr size_t kTrailerFieldLimit = 100;
// curl's own limit for one trailer line of an HTTP/1.1 chunked body, line end included.
inline constexpr size_t kTrailerLineLimit = 4096;

// Answers on new connections kept per host as evidence of an older connection served
// (HostLimit::AnswerLateness); the oldest go first, and a request that has waited past
// all of them is only late.
inline constexpr size_t kNewAnswersKept = 256;

// --- Threads and connections ---

// Network threads: one a core, up to this many. Curl spends most of a plain
// HTTP/1.1 transfer's CPU on the thread that drives it, so with one thread alone
// that thread is what holds back many fetches at once.
inline constexpr unsigned kMaxNetworkThreads = 4;

// With this many network threads or more, the first carries a chain's transfers (the
// listing walk's pages, one after another) and no post's: a listing page's answer
// otherwise waits on its thread behind the posts' answers of its burst, about 1 ms a
// page. With fewer, the posts could not spare a thread.
inline constexpr size_t kMinThreadsForAChainLane = 3;

// Idle connections kept, in all, shared out among the network threads. The
// connections open at once are bounded by the open-file limit (ConnectionBudget,
// wire/open_files.h), likewise shared out.
inline constexpr long kIdleConnections = 100;

// Streams on one HTTP/2 connection: as many as the server allows (curl's own default
// of 100 would open another connection for every hundred requests in flight).
inline constexpr long kMaxStreams = 1L << 20;

// Ready sockets a network thread takes from epoll at a time.
inline constexpr int kEventBatch = 256;

}  // namespace qv::pager

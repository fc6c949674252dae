#pragma once
// Whether an HTTP/2 answer's stream ended with END_STREAM (RFC 9113, section 8.1: a
// response is complete only then). curl 7.88 takes RST_STREAM(NO_ERROR) after part
// of a body for the stream's end and says so nowhere: not in its return code, its
// transfer info or its messages. It owns the nghttp2 session, so no callback of ours
// can be added there; the frames are seen by standing in front of the frame callback
// curl installs (h2_stream_end.cpp says how).
#include <optional>

#include "base/error.h"
#include "pager/wire/easy_options.h"

namespace qv::pager {

// What the frames of one transfer's HTTP/2 stream said of its end. Touched on the
// network thread only, where curl reads the frames.
struct StreamEnd {
  bool framed = false;      // a frame of the stream was seen: the watch is in place
  bool end_stream = false;  // a HEADERS or DATA frame carried END_STREAM
};

// Makes the frames of the handle's HTTP/2 streams report to `end`, through its
// CURLOPT_PRIVATE, which nothing else uses, until the handle is reset.
void WatchStreamEnd(EasyOptions& options, StreamEnd& end);

// Why the frames cannot be watched: the library's own setter is not found. The
// client does not start without it.
std::optional<Error> FrameWatchError();

// A stream that was watched and ended without END_STREAM: its body was cut.
inline bool StreamCut(const StreamEnd& end) { return end.framed && !end.end_stream; }

}  // namespace qv::pager

#include "pager/wire/h2_stream_end.h"

#include <dlfcn.h>
#include <nghttp2/nghttp2.h>

#include <atomic>


namespace qv::pager {
namespace {

using FrameCallback = nghttp2_on_frame_recv_callback;
using SetFrameCallback = void (*)(nghttp2_session_callbacks*, FrameCallback);

// curl's own frame callback. It is one function for every connection, set before any
// frame arrives on the connection it is set for.
std::atomic<FrameCallback>& CurlsCallback() {
  static std::atomic<FrameCallback> callback{nullptr};
  return callback;
}

// The library's own setter, which the one below stands in front of.
SetFrameCallback RealSetter() {
  static const auto real =
      reinterpret_cast<SetFrameCallback>(dlsym(RTLD_NEXT, "nghttp2_session_callbacks_set_on_frame_recv_callback"));
  return real;
}

// Notes the stream's end, then lets curl read the frame as it would have.
int SeeFrame(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
  const int32_t stream = frame->hd.stream_id;
  // curl 7.88 makes each request's stream user data its easy handle
  // (nghttp2_submit_request in its http2.c); it is null once the transfer has let go.
  auto* easy = stream != 0 ? static_cast<CURL*>(nghttp2_session_get_stream_user_data(session, stream)) : nullptr;
  void* watch = nullptr;
  if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &watch) == CURLE_OK && watch != nullptr) {
    auto& end = *static_cast<StreamEnd*>(watch);
    end.framed = true;
    const bool ends = frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA;
    if (ends && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) end.end_stream = true;
  }
  FrameCallback curls = CurlsCallback().load(std::memory_order_acquire);
  return curls != nullptr ? curls(session, frame, user_data) : 0;
}

}  // namespace

void WatchStreamEnd(EasyOptions& options, StreamEnd& end) { options.Set(CURLOPT_PRIVATE, static_cast<void*>(&end)); }

std::optional<Error> FrameWatchError() {
  if (RealSetter() == nullptr) return Error{"http client: no nghttp2_session_callbacks_set_on_frame_recv_callback"};
  return std::nullopt;
}

}  // namespace qv::pager

// curl sets its frame callback through this nghttp2 call for every HTTP/2 connection
// it makes. Defined in the program, it is found before the library's own (the
// program comes first in the dynamic linker's search), so the callback installed is
// SeeFrame, which hands each frame on to curl's.
extern "C" void nghttp2_session_callbacks_set_on_frame_recv_callback(nghttp2_session_callbacks* callbacks,
                                                                     nghttp2_on_frame_recv_callback callback) {
  // None only where the client refused to start (FrameWatchError): no curl then.
  const auto real = qv::pager::RealSetter();
  if (real == nullptr) return;
  if (callback != nullptr && callback != &qv::pager::SeeFrame) {
    qv::pager::CurlsCallback().store(callback, std::memory_order_release);
    callback = &qv::pager::SeeFrame;
  }
  real(callbacks, callback);
}

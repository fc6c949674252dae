#pragma once
// Streaming gzip decoding of an answer's body as its bytes arrive.
#include <optional>
#include <string>
#include <string_view>

#include <zlib.h>

#include "base/error.h"

namespace qv::pager {

// Decodes one gzip body: one member or several in a row, which read as one text.
// Errors carry zlib's message, or "unexpected EOF" when the body ends inside a member.
class GzipDecoder {
 public:
  GzipDecoder();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;  // zlib's state points back at stream_
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  // Decodes the next bytes of the body, appending the text to `out`. After an error
  // every later call fails the same way.
  std::optional<Error> Write(std::string_view in, std::string& out);

  // The body has ended: an error unless it ended between members (or was empty).
  std::optional<Error> Finish();

  // Whether the bytes so far end exactly at the end of a member.
  bool Ended() const { return at_member_end_; }

 private:
  std::optional<Error> Fail(int code);

  z_stream stream_{};
  bool initialized_ = false;
  bool at_member_end_ = false;
  bool any_input_ = false;
  std::optional<Error> error_;
};

// The whole text of a gzip body held in memory.
Result<std::string> GunzipAll(std::string_view body);

}  // namespace qv::pager

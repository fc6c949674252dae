#include "pager/answer/gzip.h"

#include <algorithm>
#include <array>
#include <climits>

namespace qv::pager {
namespace {

constexpr int kGzipOnly = 16 + MAX_WBITS;  // gzip header and trailer, largest window
constexpr size_t kChunk = 64 * 1024;

}  // namespace

GzipDecoder::GzipDecoder() {
  int code = inflateInit2(&stream_, kGzipOnly);
  if (code == Z_OK) {
    initialized_ = true;
  } else {
    error_ = Error{stream_.msg != nullptr ? stream_.msg : zError(code)};
  }
}

GzipDecoder::~GzipDecoder() {
  if (initialized_) inflateEnd(&stream_);
}

std::optional<Error> GzipDecoder::Fail(int code) {
  error_ = Error{stream_.msg != nullptr ? stream_.msg : zError(code)};
  return error_;
}

std::optional<Error> GzipDecoder::Write(std::string_view in, std::string& out) {
  if (error_) return error_;
  std::array<unsigned char, kChunk> chunk;
  while (!in.empty()) {
    any_input_ = true;
    if (at_member_end_) {
      // More bytes after a member: they must be the next member's header.
      if (int code = inflateReset(&stream_); code != Z_OK) return Fail(code);
      at_member_end_ = false;
    }
    // zlib counts input in 32-bit units; feed a long block in pieces.
    size_t piece = std::min<size_t>(in.size(), UINT_MAX);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream_.avail_in = static_cast<uInt>(piece);
    int code = Z_OK;
    do {
      stream_.next_out = chunk.data();
      stream_.avail_out = static_cast<uInt>(chunk.size());
      code = inflate(&stream_, Z_NO_FLUSH);
      out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream_.avail_out);
      if (code == Z_STREAM_END) {
        at_member_end_ = true;
        break;
      }
      // Z_BUF_ERROR only says no progress was possible: all input is taken.
      if (code != Z_OK && code != Z_BUF_ERROR) return Fail(code);
    } while (stream_.avail_in > 0 || stream_.avail_out == 0);
    in.remove_prefix(piece - stream_.avail_in);
  }
  return std::nullopt;
}

std::optional<Error> GzipDecoder::Finish() {
  if (error_) return error_;
  if (any_input_ && !at_member_end_) error_ = Error{"unexpected EOF"};
  return error_;
}

Result<std::string> GunzipAll(std::string_view body) {
  GzipDecoder decoder;
  std::string out;
  if (auto error = decoder.Write(body, out)) return *error;
  if (auto error = decoder.Finish()) return *error;
  return out;
}

}  // namespace qv::pager

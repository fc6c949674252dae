#include "pager/answer/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace qv::pager {
namespace {

// One gzip member holding `text`, made by zlib's own compressor.
std::string Gzip(std::string_view text, int level = Z_DEFAULT_COMPRESSION) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&s, text.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Text that compresses, but not to nothing.
std::string Sample(size_t size) {
  std::string text;
  text.reserve(size);
  uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1103515245 + 12345;
    text += "<p class=\"item\">" + std::to_string(x % 1000) + "</p>\n";
  }
  text.resize(size);
  return text;
}

std::string ErrorOf(std::string_view body) {
  auto text = GunzipAll(body);
  return text ? "no error" : text.error().message;
}

TEST(GunzipAll, WholeStreamsGiveTheirText) {
  const std::string large = Sample(100000);
  struct Case {
    const char* label;
    std::string body;
    std::string text;
  } cases[] = {
      {"empty text", Gzip(""), ""},
      {"short text", Gzip("hello"), "hello"},
      {"one NUL byte", Gzip(std::string(1, '\0')), std::string(1, '\0')},
      {"100 KB of markup", Gzip(large), large},
      {"empty body", "", ""},
      {"members in a row, one empty, read as one text", Gzip("abc") + Gzip("") + Gzip("def", 9), "abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto decoded = GunzipAll(c.body);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(*decoded, c.text);
  }
}

TEST(GunzipAll, DamagedStreams) {
  const std::string good = Gzip("some text that is long enough, some text that is long enough");
  auto with = [&good](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  auto from_end = [&good](size_t n) { return good.size() - n; };
  const struct {
    const char* name;
    std::string body, error;
  } cases[] = {
      {"magic", with(0, 'x'), "incorrect header check"},
      {"method", with(2, 7), "unknown compression method"},
      {"reserved flag", with(3, static_cast<char>(0xE0)), "unknown header flags set"},
      {"block type", with(10, 0x07), "invalid block type"},
      {"checksum", with(from_end(8), static_cast<char>(good[from_end(8)] ^ 1)), "incorrect data check"},
      {"length", with(from_end(4), static_cast<char>(good[from_end(4)] ^ 1)), "incorrect length check"},
      {"garbage after the stream", good + "garbage", "incorrect header check"},
      {"zeros after the stream", good + std::string(16, '\0'), "incorrect header check"},
      {"one byte after the stream", good + "x", "unexpected EOF"},
      {"not gzip at all", "<html></html>", "incorrect header check"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.body), c.error) << c.name;
}

TEST(GunzipAll, EveryTruncationIsUnexpectedEof) {
  const std::string good = Gzip("truncated somewhere in the header, the data or the trailer");
  for (size_t n = 1; n < good.size(); ++n) {
    EXPECT_EQ(ErrorOf(good.substr(0, n)), "unexpected EOF") << n << " of " << good.size() << " bytes";
  }
}

TEST(GzipDecoder, BytesInAnyPiecesGiveTheSameText) {
  const std::string text = Sample(300000);
  const std::string body = Gzip(text) + Gzip("tail");
  for (size_t step : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
    GzipDecoder decoder;
    std::string out;
    for (size_t i = 0; i < body.size(); i += step) {
      ASSERT_FALSE(decoder.Write(std::string_view(body).substr(i, step), out)) << "step " << step;
    }
    EXPECT_TRUE(decoder.Ended());
    EXPECT_FALSE(decoder.Finish());
    EXPECT_EQ(out, text + "tail") << "step " << step;
  }
}

TEST(GzipDecoder, StaysFailedAfterAnError) {
  GzipDecoder decoder;
  std::string out;
  auto first = decoder.Write("not gzip", out);
  ASSERT_TRUE(first);
  const std::string good = Gzip("x");
  auto again = decoder.Write(good, out);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->message, first->message);
  ASSERT_TRUE(decoder.Finish());
  EXPECT_EQ(out, "");
}

TEST(GunzipAll, FiftyMegabyteBody) {
  const std::string block = Sample(1u << 20);
  std::string text;
  text.reserve(50 * block.size());
  for (int i = 0; i < 50; ++i) text += block;
  auto decoded = GunzipAll(Gzip(text, 1));
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  EXPECT_EQ(decoded->size(), text.size());
  EXPECT_TRUE(*decoded == text);
}

}  // namespace
}  // namespace qv::pager

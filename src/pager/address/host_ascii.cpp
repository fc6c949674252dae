// Host names with letters outside ASCII go on the wire in their ASCII form: each such
// label as "xn--" and its punycode (RFC 3492).
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pager/address/url.h"

namespace qv::pager {
namespace {

// A name on the wire: labels of at most 63 bytes, at most 253 bytes in all before an
// optional final dot (RFC 1035, section 2.3.4; RFC 5890, section 2.3.2.1, for the
// ASCII form of a label outside ASCII).
constexpr size_t kMaxLabel = 63, kMaxName = 253;

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;

// Strict UTF-8 decoding; none on a malformed sequence.
std::optional<std::vector<uint32_t>> DecodeUtf8(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp, min;
    if (b < 0x80) { n = 1; cp = b; min = 0; }
    else if (b >= 0xC2 && b <= 0xDF) { n = 2; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { n = 3; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { n = 4; cp = b & 0x07; min = 0x10000; }
    else return std::nullopt;
    if (i + n > s.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Lower case for ASCII and for the capitals of Latin-1, Greek and Cyrillic, the
// scripts whose capitals a user is likely to type in a host name.
uint32_t LowerHostCodePoint(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

char Digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

uint32_t Adapt(uint32_t delta, uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// RFC 3492, section 6.3; none on overflow.
std::optional<std::string> Punycode(const std::vector<uint32_t>& input) {
  std::string out;
  for (uint32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const auto basic = static_cast<uint32_t>(out.size());
  if (basic > 0) out += '-';
  uint64_t n = kInitialN, delta = 0, bias = kInitialBias;
  constexpr uint64_t kMax = UINT32_MAX;
  for (uint32_t handled = basic; handled < input.size();) {
    uint64_t m = UINT64_MAX;
    for (uint32_t c : input) {
      if (c >= n) m = std::min<uint64_t>(m, c);
    }
    delta += (m - n) * (handled + 1);
    if (delta > kMax) return std::nullopt;
    n = m;
    for (uint32_t c : input) {
      if (c < n && ++delta > kMax) return std::nullopt;
      if (c != n) continue;
      uint64_t q = delta;
      for (uint64_t k = kBase;; k += kBase) {
        uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out += Digit(static_cast<uint32_t>(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out += Digit(static_cast<uint32_t>(q));
      bias = Adapt(static_cast<uint32_t>(delta), handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

// Whether `host` keeps the limits, counting one for every byte that begins a UTF-8
// sequence. For an ASCII name that is its length; for any other it is a bound from
// below of the ASCII form's length, as every character gives at least one letter of
// it: a name over a limit here is certainly over it once encoded.
bool WithinLengths(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  size_t name = 0, label = 0;
  for (char c : host) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;  // continuation byte
    ++name;
    label = c == '.' ? 0 : label + 1;
    if (label > kMaxLabel || name > kMaxName) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> HostToAscii(std::string_view host) {
  // Before any encoding work: punycode takes time quadratic in a label's length.
  if (!WithinLengths(host)) return std::nullopt;
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(host);
  }
  std::string out;
  size_t start = 0;
  while (true) {
    size_t dot = host.find('.', start);
    auto label = DecodeUtf8(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!label) return std::nullopt;
    std::transform(label->begin(), label->end(), label->begin(), LowerHostCodePoint);
    if (std::all_of(label->begin(), label->end(), [](uint32_t c) { return c < 0x80; })) {
      for (uint32_t c : *label) out += static_cast<char>(c);
    } else {
      auto encoded = Punycode(*label);
      if (!encoded) return std::nullopt;
      out += "xn--" + *encoded;
    }
    if (dot == std::string_view::npos) break;
    out += '.';
    start = dot + 1;
  }
  if (!WithinLengths(out)) return std::nullopt;
  return out;
}

}  // namespace qv::pager

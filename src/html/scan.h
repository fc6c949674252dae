#pragma once
// Finding the end of a text run: the hot loop of the tokenizer, sixteen bytes at a
// time where the target has SSE2.
#include <cstddef>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::html {

// The position of the first byte at or after `from` that is a, b or c; s.size()
// when there is none. Repeat a byte to look for fewer.
inline size_t FindFirstOf(std::string_view s, size_t from, char a, char b, char c) {
  const char* data = s.data();
  size_t n = s.size();
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  for (; from + 16 <= n; from += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                               _mm_cmpeq_epi8(x, vc));
    if (int mask = _mm_movemask_epi8(hit)) return from + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; from < n; ++from) {
    char ch = data[from];
    if (ch == a || ch == b || ch == c) return from;
  }
  return n;
}

}  // namespace qv::html

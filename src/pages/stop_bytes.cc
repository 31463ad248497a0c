#include "pages/stop_bytes.h"

#include <cstring>

#include "run/control_bytes.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QUIRESET_STOP_BYTES_AVX2 1
#endif

namespace quireset {

bool one_pass_scan = true;

namespace {

bool is_stop(uint8_t b) {
  return b == form_feed || b == nul || b == end_of_text;
}

#ifdef QUIRESET_STOP_BYTES_AVX2
// Whether the processor has AVX2: 0 not asked yet, 1 no, 2 yes. A plain
// variable, asked once: a static inside a function would bring the guard
// of its first use with it.
int avx2_known = 0;

// The lanes of v that hold a stop byte, all ones.
__attribute__((target("avx2"))) inline __m256i stops_in(__m256i v) {
  const __m256i ff = _mm256_set1_epi8(static_cast<char>(form_feed));
  const __m256i sub = _mm256_set1_epi8(static_cast<char>(end_of_text));
  const __m256i zero = _mm256_setzero_si256();
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, ff), _mm256_cmpeq_epi8(v, zero)),
                         _mm256_cmpeq_epi8(v, sub));
}

__attribute__((target("avx2"))) inline __m256i load(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) const uint8_t* next_stop_avx2(const uint8_t* at,
                                                              const uint8_t* stop) {
  // Stop bytes are rare (a form feed every page): 128 bytes a step until
  // one is among them, then 32 to find it.
  while (stop - at >= 128) {
    const __m256i any =
        _mm256_or_si256(_mm256_or_si256(stops_in(load(at)), stops_in(load(at + 32))),
                        _mm256_or_si256(stops_in(load(at + 64)), stops_in(load(at + 96))));
    if (!_mm256_testz_si256(any, any)) break;
    at += 128;
  }
  while (stop - at >= 32) {
    const uint32_t found = static_cast<uint32_t>(_mm256_movemask_epi8(stops_in(load(at))));
    if (found != 0) return at + __builtin_ctz(found);
    at += 32;
  }
  while (at < stop && !is_stop(*at))
    ++at;
  return at;
}
#endif

}  // namespace

bool stop_bytes_in_one_pass() {
#ifdef QUIRESET_STOP_BYTES_AVX2
  if (avx2_known == 0) avx2_known = __builtin_cpu_supports("avx2") ? 2 : 1;
  return one_pass_scan && avx2_known == 2;
#else
  return false;
#endif
}

size_t text_end_in(const uint8_t* block, size_t n) {
  size_t end = n;
  if (const void* nul_at = std::memchr(block, nul, end)) {
    end = static_cast<size_t>(static_cast<const uint8_t*>(nul_at) - block);
  }
  if (const void* sub_at = std::memchr(block, end_of_text, end)) {
    end = static_cast<size_t>(static_cast<const uint8_t*>(sub_at) - block);
  }
  return end;
}

const uint8_t* next_stop_byte(const uint8_t* at, const uint8_t* stop) {
#ifdef QUIRESET_STOP_BYTES_AVX2
  return next_stop_avx2(at, stop);
#else
  while (at < stop && !is_stop(*at))
    ++at;
  return at;
#endif
}

}  // namespace quireset

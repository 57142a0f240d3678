#include "demo/io/bitreader.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vv::demo {

namespace {

#if defined(__x86_64__)
// Each 64-bit lane k of a block: the source word at j + 8k shifted down, the low bits of the
// word after it above.
[[gnu::target("avx2")]] size_t copy_shifted_avx2(uint8_t* dst, const uint8_t* src, size_t n, size_t src_avail,
                                                 uint32_t shift) {
  const __m128i down = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m128i up = _mm_cvtsi32_si128(static_cast<int>(64 - shift));
  size_t j = 0;
  for (; j + 32 <= n && j + 40 <= src_avail; j += 32) {
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j + 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j),
                        _mm256_or_si256(_mm256_srl_epi64(lo, down), _mm256_sll_epi64(hi, up)));
  }
  return j;
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

}  // namespace

size_t copy_shifted_wide(uint8_t* dst, const uint8_t* src, size_t n, size_t src_avail, uint32_t shift) {
#if defined(__x86_64__)
  if (kHasAvx2) return copy_shifted_avx2(dst, src, n, src_avail, shift);
#endif
  (void)dst, (void)src, (void)n, (void)src_avail, (void)shift;
  return 0;
}

}  // namespace vv::demo

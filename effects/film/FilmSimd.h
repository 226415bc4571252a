// Vector kernels of the per-pixel integer looks. Each kernel handles the
// pixels of a row in groups, returns how many it did, and leaves the rest to
// the look's plain loop, which is also the whole look on targets without the
// instructions. Every kernel computes exactly what the plain loop does.
#pragma once

#include <cstdint>
#include <cstring>

#include "effects/film/FilmRuntime.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <tmmintrin.h>
#define FILM_HAVE_SSSE3_KERNELS 1
#endif

namespace vorna::film::simd {

// GCC/clang vector extension types, for kernels the compiler lowers itself.
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));

inline u8x16 loadBytes(const uint32_t* p) {
  u8x16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeBytes(uint32_t* p, u8x16 v) { std::memcpy(p, &v, sizeof v); }

#if defined(__SSE2__)

// Eight pixels as 16-bit lanes of red, green, blue, and their alpha bits.
struct Channels {
  __m128i r, g, b;
  __m128i alpha0, alpha1;  // the pixels' alpha bits, four pixels each
};

inline Channels split(const uint32_t* p) {
  const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
  const __m128i low = _mm_set1_epi32(0xFF);
  Channels c;
  c.b = _mm_packs_epi32(_mm_and_si128(p0, low), _mm_and_si128(p1, low));
  c.g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), low), _mm_and_si128(_mm_srli_epi32(p1, 8), low));
  c.r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), low), _mm_and_si128(_mm_srli_epi32(p1, 16), low));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  c.alpha0 = _mm_and_si128(p0, alpha);
  c.alpha1 = _mm_and_si128(p1, alpha);
  return c;
}

// Joins 16-bit channel lanes (each 0..255) and the alpha bits back into eight pixels.
inline void join(uint32_t* p, const Channels& c, __m128i r, __m128i g, __m128i b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rg = _mm_or_si128(_mm_slli_epi16(r, 8), g);  // per lane: r << 8 | g
  const __m128i lo = _mm_or_si128(_mm_slli_epi32(_mm_unpacklo_epi16(rg, zero), 8), _mm_unpacklo_epi16(b, zero));
  const __m128i hi = _mm_or_si128(_mm_slli_epi32(_mm_unpackhi_epi16(rg, zero), 8), _mm_unpackhi_epi16(b, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(lo, c.alpha0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm_or_si128(hi, c.alpha1));
}

// x div 100 for 0 <= x <= 33915 (checked for every such x).
inline __m128i div100(__m128i x) { return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(-23592 /* 41944 */)), 6); }
// x div 6 for 0 <= x <= 510 (checked for every such x).
inline __m128i div6(__m128i x) { return _mm_mulhi_epu16(x, _mm_set1_epi16(10923)); }
inline __m128i mul(__m128i x, int16_t k) { return _mm_mullo_epi16(x, _mm_set1_epi16(k)); }

// Cinema's boost: (133 R - 16 (G + B)) div 100 and so on, clamped. A
// numerator below 0 gives 0 whatever its quotient, so the subtraction may
// saturate at 0 and the division be unsigned.
inline int cinemaBoost(const uint32_t* in, uint32_t* out, int w) {
  const __m128i max = _mm_set1_epi16(255);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const Channels c = split(in + x);
    const __m128i r2 =
        _mm_min_epi16(div100(_mm_subs_epu16(mul(c.r, 133), _mm_slli_epi16(_mm_add_epi16(c.g, c.b), 4))), max);
    const __m128i g2 =
        _mm_min_epi16(div100(_mm_subs_epu16(mul(c.g, 133), _mm_slli_epi16(_mm_add_epi16(c.b, r2), 4))), max);
    const __m128i b2 = _mm_min_epi16(div100(_mm_subs_epu16(mul(c.b, 125), mul(_mm_add_epi16(r2, g2), 12))), max);
    join(out + x, c, r2, g2, b2);
  }
  return x;
}

// Saturate: (133 c) div 100 - q clamped, with q = (sum of the others) div 6;
// blue (5 B) div 4 - (R + G) div 8, clamped.
inline int saturate(const uint32_t* in, uint32_t* out, int w) {
  const __m128i max = _mm_set1_epi16(255), zero = _mm_setzero_si128();
  auto clamp = [&](__m128i v) { return _mm_min_epi16(_mm_max_epi16(v, zero), max); };
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const Channels c = split(in + x);
    const __m128i r2 = clamp(_mm_sub_epi16(div100(mul(c.r, 133)), div6(_mm_add_epi16(c.g, c.b))));
    const __m128i g2 = clamp(_mm_sub_epi16(div100(mul(c.g, 133)), div6(_mm_add_epi16(c.b, c.r))));
    const __m128i b2 = clamp(_mm_sub_epi16(_mm_srli_epi16(mul(c.b, 5), 2), _mm_srli_epi16(_mm_add_epi16(c.r, c.g), 3)));
    join(out + x, c, r2, g2, b2);
  }
  return x;
}

// Acid0's palette: each colour byte plus its offset (8-bit), through the
// ramp 2 v up to 128 (256 clamped to 255), then 512 - 2 v; alpha kept.
inline int acidPalette(const uint32_t* in, uint32_t* out, int w, uint8_t offB, uint8_t offG, uint8_t offR) {
  const __m128i off = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(offR) << 16 | offG << 8 | offB));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), top = _mm_set1_epi16(512),
                max = _mm_set1_epi16(255);
  auto ramp = [&](__m128i v) {
    const __m128i twice = _mm_slli_epi16(v, 1);
    const __m128i rising = _mm_cmplt_epi16(v, half);
    const __m128i r = _mm_or_si128(_mm_and_si128(rising, twice), _mm_andnot_si128(rising, _mm_sub_epi16(top, twice)));
    return _mm_min_epi16(r, max);
  };
  int x = 0;
  for (; x + 4 <= w; x += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
    const __m128i v = _mm_add_epi8(px, off);  // bytewise, wrapping
    const __m128i lo = ramp(_mm_unpacklo_epi8(v, zero)), hi = ramp(_mm_unpackhi_epi8(v, zero));
    const __m128i mapped = _mm_packus_epi16(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_andnot_si128(alpha, mapped), _mm_and_si128(alpha, px)));
  }
  return x;
}

// ---- the thread's generator, eight steps at a time -------------------------

// Low 32 bits of the products of the four 32-bit lanes.
inline __m128i mulLo32(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Eight successive states of FilmRandom: lane i of `low` is the state after
// step i + 1, lane i of `high` after step i + 5. next() moves every lane on
// by eight steps, so the lanes walk the same sequence as the plain loop.
class RandomLanes {
 public:
  explicit RandomLanes(uint32_t state) {
    constexpr FilmRandom::Jump j1 = FilmRandom::jump(1), j2 = FilmRandom::jump(2), j3 = FilmRandom::jump(3),
                               j4 = FilmRandom::jump(4), j5 = FilmRandom::jump(5), j6 = FilmRandom::jump(6),
                               j7 = FilmRandom::jump(7), j8 = FilmRandom::jump(8);
    const __m128i s = _mm_set1_epi32(static_cast<int>(state));
    low_ = _mm_add_epi32(mulLo32(s, lanes(j1.multiplier, j2.multiplier, j3.multiplier, j4.multiplier)),
                         lanes(j1.increment, j2.increment, j3.increment, j4.increment));
    high_ = _mm_add_epi32(mulLo32(s, lanes(j5.multiplier, j6.multiplier, j7.multiplier, j8.multiplier)),
                          lanes(j5.increment, j6.increment, j7.increment, j8.increment));
  }

  // The eight draws (0..32767) in 16-bit lanes.
  __m128i draws() const {
    const __m128i mask = _mm_set1_epi32(0x7FFF);
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(low_, 16), mask),
                           _mm_and_si128(_mm_srli_epi32(high_, 16), mask));
  }
  // The state after the eighth step.
  uint32_t last() const { return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(high_, 0xFF))); }
  void next() {
    constexpr FilmRandom::Jump j8 = FilmRandom::jump(8);
    const __m128i a = _mm_set1_epi32(static_cast<int>(j8.multiplier)),
                  c = _mm_set1_epi32(static_cast<int>(j8.increment));
    low_ = _mm_add_epi32(mulLo32(low_, a), c);
    high_ = _mm_add_epi32(mulLo32(high_, a), c);
  }

 private:
  static __m128i lanes(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return _mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d));
  }
  __m128i low_, high_;
};

// draw div 511 for 0 <= draw <= 32767 (checked for every such draw): the
// grain looks' noise step 0..64.
inline __m128i div511(__m128i draw) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(draw, _mm_srli_epi16(draw, 9)), _mm_set1_epi16(1)), 9);
}

// GrainyGray's grey byte in integers: the plain loop's
// satByte(float(luma x double(0.01f) + (step - 31) x double(0.6f))) for luma
// 0..25500 and noise step 0..64 in 16-bit lanes (the film tests compare the
// two for every such pair). The real sum is (q + 60 (step - 31)) / 100 with
// q the luma, so the byte is its floor K, clamped, except where the sum is a
// whole K: double(0.01f) lies below 0.01 and double(0.6f) above 0.6, and the
// computed sum falls short of K by (3 K + 5 (31 - step)) x 2^-27; the
// rounding to float takes it down to the float below K (byte K - 1) when that
// shortfall exceeds half a float step below K, 2^(P - 24) with 2^P the
// largest power of two up to K - 1 (2^-1 for K = 1): when
// 3 K + 5 (31 - step) > 2^(P + 3).
inline __m128i grainyGrey(__m128i luma, __m128i step) {
  const __m128i t = _mm_add_epi16(_mm_add_epi16(luma, mul(step, 60)), _mm_set1_epi16(40));  // 100 (K + 19) + rest
  const __m128i d = div100(t);
  const __m128i k = _mm_sub_epi16(d, _mm_set1_epi16(19));
  const __m128i whole = _mm_cmpeq_epi16(t, mul(d, 100));
  // 2^(P + 1) - 1 from K - 1 by smearing its top bit down (K - 1 < 128
  // matters; larger K and K < 1 end clamped whatever the threshold).
  __m128i x = _mm_sub_epi16(k, _mm_set1_epi16(1));
  x = _mm_or_si128(x, _mm_srai_epi16(x, 1));
  x = _mm_or_si128(x, _mm_srai_epi16(x, 2));
  x = _mm_or_si128(x, _mm_srai_epi16(x, 4));
  const __m128i threshold = _mm_slli_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), 2);
  const __m128i shortfall = _mm_sub_epi16(_mm_add_epi16(mul(k, 3), _mm_set1_epi16(155)), mul(step, 5));
  const __m128i down = _mm_and_si128(whole, _mm_cmpgt_epi16(shortfall, threshold));  // -1 where K - 1
  const __m128i v = _mm_add_epi16(k, down);
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// GrainyGray on the pixels of a row in groups of eight, one draw each from
// `state` (left after the last draw made); luma = 59 G + 30 R + 11 B.
inline int grainyGray(const uint32_t* in, uint32_t* out, int w, uint32_t& state) {
  if (w < 8) return 0;
  RandomLanes random(state);
  int x = 0;
  for (;;) {
    const Channels c = split(in + x);
    const __m128i luma = _mm_add_epi16(_mm_add_epi16(mul(c.g, 59), mul(c.r, 30)), mul(c.b, 11));
    const __m128i v = grainyGrey(luma, div511(random.draws()));
    join(out + x, c, v, v, v);
    x += 8;
    if (x + 8 > w) break;
    random.next();
  }
  state = random.last();
  return x;
}

#endif  // __SSE2__

#if defined(FILM_HAVE_SSSE3_KERNELS)

// Fire's three ramps evaluated with byte shuffles: segment s = v >> 5 picks
// the ramp's entry and slope, value = entry + (slope x (v & 31)) >> 5. The
// entries 256 of fire red (whose slope is 0 there) are stored as 255, the
// clamp they would get; no other value of the three ramps exceeds 255.
// Only for processors with SSSE3 (see hasSsse3).
__attribute__((target("ssse3"))) inline __m128i fireRamp(__m128i v, __m128i entry, __m128i slope) {
  const __m128i s =
      _mm_or_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(static_cast<int16_t>(0x8000)));  // high byte 0x80 selects 0
  const __m128i f = _mm_and_si128(v, _mm_set1_epi16(31));
  return _mm_add_epi16(_mm_shuffle_epi8(entry, s), _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(slope, s), f), 5));
}

__attribute__((target("ssse3"))) inline int fireSsse3(const uint32_t* in, uint32_t* out, int w) {
  const __m128i redEntry = _mm_setr_epi8(16, 64, -128, -64, -12, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i redSlope = _mm_setr_epi8(48, 64, 64, 52, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i greenEntry = _mm_setr_epi8(0, 4, 8, 12, 32, 96, -80, -16, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i greenSlope = _mm_setr_epi8(4, 4, 4, 20, 64, 80, 64, 16, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i blueEntry = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i blueSlope = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 48, 64, 0, 0, 0, 0, 0, 0, 0, 0);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    const Channels c = split(in + x);
    const __m128i l = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(mul(c.r, 3), _mm_slli_epi16(c.g, 2)), c.b), 3);
    const __m128i redIndex = _mm_srli_epi16(_mm_add_epi16(c.r, l), 1);
    join(out + x, c, fireRamp(redIndex, redEntry, redSlope), fireRamp(l, greenEntry, greenSlope),
         fireRamp(l, blueEntry, blueSlope));
  }
  return x;
}

inline bool hasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif  // FILM_HAVE_SSSE3_KERNELS

}  // namespace vorna::film::simd

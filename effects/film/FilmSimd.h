// Small fixed-size vectors (GCC/clang vector extensions) for the per-pixel
// integer looks: four pixels at a time, plain lane-wise arithmetic that the
// compiler maps to SSE2 or whatever the target offers. Every helper computes
// exactly what its scalar counterpart does.
#pragma once

#include <cstdint>
#include <cstring>

namespace vorna::film::simd {

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x16 __attribute__((vector_size(32)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef int32_t i32x4 __attribute__((vector_size(16)));

inline u8x16 loadBytes(const uint32_t* p) {
  u8x16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void storeBytes(uint32_t* p, u8x16 v) { std::memcpy(p, &v, sizeof v); }
inline u32x4 load(const uint32_t* p) {
  u32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(uint32_t* p, u32x4 v) { std::memcpy(p, &v, sizeof v); }

inline u32x4 splat(uint32_t v) { return u32x4{v, v, v, v}; }
// Lane-wise a > b as all-ones / zero.
inline u32x4 greater(u32x4 a, u32x4 b) { return reinterpret_cast<u32x4>(a > b); }
inline u32x4 select(u32x4 mask, u32x4 a, u32x4 b) { return (a & mask) | (b & ~mask); }
// max(a - b, 0) of unsigned lanes.
inline u32x4 subSat(u32x4 a, u32x4 b) { return (a - b) & greater(a, b); }
inline u32x4 min255(u32x4 x) { return select(greater(x, splat(255)), splat(255), x); }
// x div 100 for x < 2^16 (checked for every such x).
inline u32x4 div100(u32x4 x) { return (x * splat(83887)) >> 23; }
// x div 6 for x <= 510 (checked for every such x).
inline u32x4 div6(u32x4 x) { return (x * splat(43691)) >> 18; }
// A signed lane clamped to 0..255.
inline u32x4 clampByte(i32x4 x) {
  const i32x4 zero = {0, 0, 0, 0};
  const u32x4 positive = reinterpret_cast<u32x4>(x > zero);
  return min255(reinterpret_cast<u32x4>(x) & positive);
}

}  // namespace vorna::film::simd

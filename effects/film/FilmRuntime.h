// Process-wide and per-thread state of the film effect: the three look
// counters (shared by every object, atomic), the random generator (one state
// per thread, 1 until seeded) and the clock that seeds it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorna::film {

// The per-thread linear congruential generator.
struct FilmRandom {
  static constexpr uint32_t kMultiplier = 214013u, kIncrement = 2531011u;
  static thread_local uint32_t state;

  static void seed(uint32_t s) { state = s; }
  // Advances the state; 0..32767.
  static uint32_t rand15() { return rand15(state); }
  // The same step on a copy of the state, for loops that keep it in a register.
  static uint32_t rand15(uint32_t& s) {
    s = s * kMultiplier + kIncrement;
    return (s >> 16) & 0x7FFF;
  }

  // n steps at once: the state s becomes s x multiplier + increment (mod 2^32).
  struct Jump {
    uint32_t multiplier, increment;
  };
  static constexpr Jump jump(int n) {
    Jump j{1u, 0u};
    for (int i = 0; i < n; ++i) j = {j.multiplier * kMultiplier, j.increment * kMultiplier + kIncrement};
    return j;
  }
};

// 1/32767 rounded to single precision: u = draw x kUniform lies in [0, 1].
inline constexpr float kUniform = 1.0f / 32767.0f;

enum class AcidCounter { kAcid0 = 0, kAcid1 = 1, kAcid2 = 2 };

// Look counters, 0 when the module is loaded; each frame of Acid0, Acid1 or
// Acid2 advances its own counter by one, whichever object renders it.
uint32_t lookCounter(AcidCounter which);
void advanceLookCounter(AcidCounter which);

// Milliseconds since the module was loaded, as a 32-bit value: the seed of
// an object's first Old Movie frame.
uint32_t oldMovieSeed();

// Allocation that fails on request in tests (see FilmTesting.h).
bool allocationRefusedForTest();

}  // namespace vorna::film

/*
 * Holds the state the looks share across objects: the three process-wide look counters, the
 * per-thread random state, and the Old Movie seed taken from milliseconds since load. Test hooks
 * fix the seed, reset the counters and refuse a set number of buffer allocations.
 */
#include "effects/film/FilmRuntime.h"

#include <chrono>

#include "effects/film/FilmTesting.h"

namespace vorna::film {

// Every thread starts its random sequence from 1.
thread_local uint32_t FilmRandom::state = 1;

namespace {

std::atomic<uint32_t> gLookCounters[3] = {0, 0, 0};

// Captured during static initialisation, so seeds count milliseconds from then; the cast in
// oldMovieSeed wraps after 2^32 ms.
const std::chrono::steady_clock::time_point gLoadTime = std::chrono::steady_clock::now();

// A fixed Old Movie seed for tests: set flag plus value.
std::atomic<bool> gSeedFixed{false};
std::atomic<uint32_t> gFixedSeed{0};
std::atomic<int> gRefuseAllocations{0};

}  // namespace

uint32_t lookCounter(AcidCounter which) {
  return gLookCounters[static_cast<int>(which)].load(std::memory_order_relaxed);
}

void advanceLookCounter(AcidCounter which) {
  gLookCounters[static_cast<int>(which)].fetch_add(1, std::memory_order_relaxed);
}

uint32_t oldMovieSeed() {
  if (gSeedFixed.load(std::memory_order_relaxed)) return gFixedSeed.load(std::memory_order_relaxed);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gLoadTime);
  return static_cast<uint32_t>(ms.count());
}

bool allocationRefusedForTest() {
  int left = gRefuseAllocations.load(std::memory_order_relaxed);
  // A weak compare-exchange failure reloads left, so concurrent callers together take no more than
  // the refusals set. A count of zero or below refuses nothing.
  while (left > 0) {
    if (gRefuseAllocations.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

namespace testing {

void resetProcessState() {
  for (auto& c : gLookCounters) c.store(0, std::memory_order_relaxed);
  // Only the calling thread's random state is reset; other threads keep theirs.
  FilmRandom::state = 1;
}

void fixOldMovieSeed(std::optional<uint32_t> seed) {
  gFixedSeed.store(seed.value_or(0), std::memory_order_relaxed);
  gSeedFixed.store(seed.has_value(), std::memory_order_relaxed);
}

void refuseAllocations(int n) { gRefuseAllocations.store(n, std::memory_order_relaxed); }

}  // namespace testing

}  // namespace vorna::film

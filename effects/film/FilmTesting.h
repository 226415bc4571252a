// Test-only controls of the film effect's process-wide and per-thread state,
// so that a test sees the same counters and random numbers as a freshly loaded
// module. Not for production callers.
#pragma once

#include <cstdint>
#include <optional>

namespace vorna::film::testing {

// Look counters back to 0 and the calling thread's generator back to 1.
void resetProcessState();

// Seed of every later Old Movie set-up, in place of the milliseconds since
// loading; nullopt goes back to the clock.
void fixOldMovieSeed(std::optional<uint32_t> seed);

// The next n working-buffer allocations fail as if memory were exhausted.
void refuseAllocations(int n);

}  // namespace vorna::film::testing

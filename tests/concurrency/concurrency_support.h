// Helpers shared by the concurrency cases.
#pragma once

#include <atomic>
#include <string>

namespace vorna::test {

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Polls a core's sample times until stopped: every pair read was written
// together (the stop is always its start plus 100000).
template <class Core>
void pollTimes(const Core& core, const std::atomic<bool>& stop, std::atomic<int>* torn) {
  while (!stop) {
    auto t = core.sampleTimes();
    if (t.stop != 0 && t.stop - t.start != 100000) ++*torn;
  }
}

}  // namespace vorna::test

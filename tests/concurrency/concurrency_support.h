// Helpers shared by the concurrency cases.
#pragma once

#include <atomic>
#include <string>
#include <thread>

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

// Streams two cores at once (runA(a) and runB(b), each on a thread of its
// own) while two more threads poll their sample times; the number of torn
// reads the pollers saw.
template <class Core, class RunA, class RunB>
int streamTwoAtOnce(Core& a, Core& b, RunA runA, RunB runB) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::thread pollA(pollTimes<Core>, std::cref(a), std::cref(stop), &torn);
  std::thread pollB(pollTimes<Core>, std::cref(b), std::cref(stop), &torn);
  std::thread ta([&] { runA(a); });
  std::thread tb([&] { runB(b); });
  ta.join();
  tb.join();
  stop = true;
  pollA.join();
  pollB.join();
  return torn;
}

}  // namespace vorna::test

// SIGINT and SIGTERM during long work (render, analysis): the work stops at
// its next check and unwinds, so that no partial output is left, and the
// program exits 130 (SIGINT) or 143 (SIGTERM) as a shell expects.
#pragma once

#include <string>

namespace vorna::host {

class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  void (*oldInt_)(int);
  void (*oldTerm_)(int);
};

// The signal that came since the guard was set (SIGINT or SIGTERM), else 0:
// for work that must stop in its own way (threads, child processes).
int interruptSignal();

// Throws CommandError (exit 128 + the signal's number) naming what when a
// signal has come since the guard was set.
void checkInterrupted(const std::string& what);

}  // namespace vorna::host

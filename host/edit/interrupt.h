// SIGINT and SIGTERM while an edit runs: the work stops at the next frame or
// poll and removes what it wrote, instead of dying with half a file.
#pragma once

namespace vorna::host::edit {

// Catches the two signals while it lives (the old handlers come back after).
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

// True once a signal came while a guard was alive.
bool interrupted();

}  // namespace vorna::host::edit

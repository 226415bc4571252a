/*
 * Sets a process-wide atomic flag on SIGINT or SIGTERM while a guard lives, and restores the
 * earlier handlers afterwards.
 */
#include "host/edit/interrupt.h"

#include <atomic>
#include <csignal>

namespace vorna::host::edit {

namespace {

std::atomic<bool> gInterrupted{false};

extern "C" void onEditInterrupt(int) { gInterrupted.store(true); }

}  // namespace

InterruptGuard::InterruptGuard() {
  // Each guard starts with a cleared flag.
  gInterrupted.store(false);
  oldInt_ = std::signal(SIGINT, onEditInterrupt);
  oldTerm_ = std::signal(SIGTERM, onEditInterrupt);
}

InterruptGuard::~InterruptGuard() {
  std::signal(SIGINT, oldInt_);
  std::signal(SIGTERM, oldTerm_);
}

bool interrupted() { return gInterrupted.load(); }

}  // namespace vorna::host::edit

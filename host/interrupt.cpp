/*
 * Records SIGINT or SIGTERM in an atomic the handler only stores to; the guard clears it, installs
 * the handler and restores the previous handlers when it ends.
 */
#include "host/interrupt.h"

#include <atomic>
#include <csignal>

#include "host/cli.h"

namespace vorna::host {

namespace {

std::atomic<int> gSignal{0};

extern "C" void onInterrupt(int signal) { gSignal.store(signal); }

}  // namespace

InterruptGuard::InterruptGuard() {
  gSignal.store(0);
  oldInt_ = std::signal(SIGINT, onInterrupt);
  oldTerm_ = std::signal(SIGTERM, onInterrupt);
}

InterruptGuard::~InterruptGuard() {
  std::signal(SIGINT, oldInt_);
  std::signal(SIGTERM, oldTerm_);
}

int interruptSignal() { return gSignal.load(); }

void checkInterrupted(const std::string& what) {
  const int signal = gSignal.load();
  // SIGINT (2) gives exit 130.
  if (signal != 0) throw CommandError(what, "interrupted; nothing written", 128 + signal);
}

}  // namespace vorna::host

/*
 * Function-local statics hold one process-wide MusicProcessState and one mutex; each
 * MusicProcessLock holds the mutex while alive, including during the test reset.
 */
#include "analysis/music/MusicProcessState.h"

namespace {

std::mutex& processMutex() {
  static std::mutex m;
  return m;
}

MusicProcessState& processState() {
  static MusicProcessState s;
  return s;
}

}  // namespace

MusicProcessLock::MusicProcessLock() : lock_(processMutex()), state_(&processState()) {}

void resetMusicProcessStateForTesting() {
  MusicProcessLock lock;
  lock.state() = MusicProcessState{};
}

// Starting the media runtime package and waiting for it: the work behind
// prepkit's GoInstallWMRedist, with the fixed values as parameters so that it
// can be driven with fake packages and short intervals.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/proc/Process.h"

namespace vorna::setup {

// The package and its switches: quiet mode without questions (/Q:A), no
// restart (/R:N). The path is mapped to the temporary folder when started.
inline constexpr char kPackagePath[] = "c:\\temp\\WMFDist.exe";
inline constexpr char kPackageCommandLine[] = "c:\\temp\\WMFDist.exe /Q:A /R:N";
// One wait lasts at most this long (ms).
inline constexpr int kPollIntervalMs = 250;
// The elapsed counter (ms) may reach this value and one interval more; the
// time-out after that stops the package (the 7,202nd in a row).
inline constexpr int64_t kTimeLimitMs = 1800000;
// How long a stopped package gets to end on SIGTERM before SIGKILL.
inline constexpr std::chrono::milliseconds kTerminateGrace{3000};

// What the wait loop saw.
struct PollOutcome {
  int waits = 0;              // waits made
  int timeouts = 0;           // waits that ended by time-out
  bool ended = false;         // the last wait saw the package end
  bool waitFailed = false;    // the last wait failed; polling stopped there
  bool limitReached = false;  // the package ran too long and must be stopped
};

// The wait loop: wait up to intervalMs; stop on anything but a time-out; on a
// time-out compare the elapsed counter (starting at 0) with limitMs, stop
// when it is greater, else add intervalMs and wait again.
PollOutcome pollUntilEnded(const std::function<proc::WaitResult(std::chrono::milliseconds)>& wait, int intervalMs,
                           int64_t limitMs);

struct PackageRun {
  std::string applicationPath;  // as given; c:\temp\NAME is mapped to the temporary folder
  std::string commandLine;      // Windows-style; its first word is the program name
  bool wait = true;             // false: return as soon as the package is started
  int pollIntervalMs = kPollIntervalMs;
  int64_t limitMs = kTimeLimitMs;
  std::chrono::milliseconds terminateGrace = kTerminateGrace;
  proc::WaitMode waitMode = proc::WaitMode::Pidfd;
  // Called with the package's pid right after it started (tests watch it).
  std::function<void(pid_t)> onStarted;
};

struct PackageReport {
  int result = 0;           // 1: the package was started; 0: it could not be
  int startError = 0;       // errno of the failed start, when result is 0
  pid_t pid = -1;           // the package's pid, when started
  PollOutcome poll;         // empty when not waited for
  bool terminated = false;  // stopped after the time limit
  proc::ExitStatus exit;    // how the package ended, when it was waited for to its end
};

// Starts the package and, when asked, waits for it as pollUntilEnded says,
// stopping it when it runs past the limit. How a package that was waited for
// ended goes into the report. Every child is reaped: here when it has ended, otherwise by the
// process layer's reaper thread once it ends.
PackageReport runPackage(const PackageRun& run);

}  // namespace vorna::setup

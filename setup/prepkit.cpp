// prepkit: the export the application's setup program calls to install the
// media runtime package, and its twin for vorna's install-runtime command,
// which also learns how the package ended.
#include <cstdint>

#include "setup/RuntimeInstaller.h"

namespace {

vorna::setup::PackageReport run(int32_t waitFlag) {
  vorna::setup::PackageRun run;
  run.applicationPath = vorna::setup::kPackagePath;
  run.commandLine = vorna::setup::kPackageCommandLine;
  run.wait = waitFlag != 0;
  run.pollIntervalMs = vorna::setup::kPollIntervalMs;
  run.limitMs = vorna::setup::kTimeLimitMs;
  run.terminateGrace = vorna::setup::kTerminateGrace;
  return vorna::setup::runPackage(run);
}

}  // namespace

// wait flag 0: start the package and return at once; otherwise wait for it to
// end, stopping it after about thirty minutes. Result 1 when the package was
// started (however it ended), 0 when it could not be started. Its exit status
// is not passed on.
extern "C" __attribute__((visibility("default"))) int32_t GoInstallWMRedist(int32_t waitFlag) noexcept {
  try {
    return run(waitFlag).result;
  } catch (...) {
    // Only the preparation before the start can throw (out of memory), so
    // nothing was started.
    return 0;
  }
}

// The same, and how a package that was waited for ended: *exitCode its exit
// code (0 to 255), or -1 when a signal ended it (*exitSignal then names the
// signal) or when its end was not seen (not waited for, or the wait failed);
// *exitSignal 0 unless a signal ended it. Either pointer may be null.
extern "C" __attribute__((visibility("default"))) int32_t GoInstallWMRedistWithStatus(int32_t waitFlag,
                                                                                      int32_t* exitCode,
                                                                                      int32_t* exitSignal) noexcept {
  if (exitCode) *exitCode = -1;
  if (exitSignal) *exitSignal = 0;
  try {
    const vorna::setup::PackageReport report = run(waitFlag);
    if (report.exit.known) {
      if (exitCode) *exitCode = report.exit.code;
      if (exitSignal) *exitSignal = report.exit.signal;
    }
    return report.result;
  } catch (...) {
    return 0;
  }
}

// prepkit: the one export the application's setup program calls to install
// the media runtime package.
#include <cstdint>

#include "setup/RuntimeInstaller.h"

// wait flag 0: start the package and return at once; otherwise wait for it to
// end, stopping it after about thirty minutes. Result 1 when the package was
// started (however it ended), 0 when it could not be started. Its exit status
// is never read.
extern "C" __attribute__((visibility("default"))) int32_t GoInstallWMRedist(int32_t waitFlag) noexcept {
  try {
    vorna::setup::PackageRun run;
    run.applicationPath = vorna::setup::kPackagePath;
    run.commandLine = vorna::setup::kPackageCommandLine;
    run.wait = waitFlag != 0;
    run.pollIntervalMs = vorna::setup::kPollIntervalMs;
    run.limitMs = vorna::setup::kTimeLimitMs;
    run.terminateGrace = vorna::setup::kTerminateGrace;
    return vorna::setup::runPackage(run).result;
  } catch (...) {
    // Only the preparation before the start can throw (out of memory), so
    // nothing was started.
    return 0;
  }
}

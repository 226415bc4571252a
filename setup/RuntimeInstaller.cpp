#include "setup/RuntimeInstaller.h"

#include <vector>

#include "platform/fs/files.h"

namespace vorna::setup {

PollOutcome pollUntilEnded(const std::function<proc::WaitResult(std::chrono::milliseconds)>& wait, int intervalMs,
                           int64_t limitMs) {
  PollOutcome outcome;
  int64_t elapsedMs = 0;
  for (;;) {
    proc::WaitResult r = wait(std::chrono::milliseconds(intervalMs));
    ++outcome.waits;
    if (r == proc::WaitResult::Ended) {
      outcome.ended = true;
      return outcome;
    }
    if (r == proc::WaitResult::Failed) {
      outcome.waitFailed = true;
      return outcome;
    }
    ++outcome.timeouts;
    // Compared before it is increased: with 250 ms and 1,800,000 ms the
    // package is stopped on the 7,202nd time-out, about 1,800,500 ms in.
    if (elapsedMs > limitMs) {
      outcome.limitReached = true;
      return outcome;
    }
    elapsedMs += intervalMs;
  }
}

PackageReport runPackage(const PackageRun& run) {
  PackageReport report;
  const std::string program = fs::mapFixedPath(run.applicationPath);
  // The command line lives in writable storage, as the process layer's
  // contract allows it to be changed.
  std::vector<char> commandLine(run.commandLine.begin(), run.commandLine.end());
  commandLine.push_back('\0');

  // Everything that may allocate is made before the package starts, so that
  // nothing after the start can fail.
  proc::Process package;
  int error = 0;
  package = proc::Process::start(program, commandLine.data(), &error, run.waitMode);
  if (!package.running()) {
    report.startError = error;
    return report;
  }
  report.result = 1;
  report.pid = package.pid();
  if (run.onStarted) run.onStarted(report.pid);

  if (run.wait) {
    report.poll =
        pollUntilEnded([&](std::chrono::milliseconds t) { return package.wait(t); }, run.pollIntervalMs, run.limitMs);
    if (report.poll.limitReached) {
      // On Linux a process cannot be ended with an exit status chosen by
      // another (the original ends it with 0x80004005): it is sent SIGTERM,
      // then SIGKILL if it lingers, and its parent sees it killed by a signal.
      package.terminate(run.terminateGrace);
      report.terminated = true;
    }
    report.exit = package.exitStatus();
  }
  // Gives the handle up; a package still running is reaped when it ends.
  package.release();
  return report;
}

}  // namespace vorna::setup

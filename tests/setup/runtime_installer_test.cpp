// The runtime installer's work: the wait loop's counting, and fake packages
// (shell scripts) started, waited for, stopped and reaped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "setup/RuntimeInstaller.h"
#include "tests/platform/proc_watch.h"

namespace {

using namespace std::chrono_literals;
using vorna::proc::WaitResult;
using vorna::setup::PackageRun;
using vorna::setup::pollUntilEnded;
using vorna::setup::runPackage;
using namespace vorna::test;

// pollUntilEnded is driven by a scripted wait function, so no process or real time is involved.
TEST(InstallerPollLoop, CountsTimeOutsBeforeStopping) {
  constexpr auto TO = WaitResult::TimedOut;
  struct Case {
    const char* name;
    std::vector<WaitResult> results;  // one per wait; the last one repeats
    int intervalMs;
    int64_t limitMs;
    int waits, timeouts;
    bool ended, failed, limitReached;
  };
  // The cases imply a counter that starts at 0, is checked against the limit on each time-out and
  // then grows by the interval. With 250 and 1800000, the values 0 to 1800000 give 7,201 time-outs
  // that pass, so an end on the 7,202nd wait still counts as ended.
  std::vector<WaitResult> endsJustInTime(7201, TO);
  endsJustInTime.push_back(WaitResult::Ended);
  const Case cases[] = {
      {"ends during the first wait", {WaitResult::Ended}, 250, 1800000, 1, 0, true, false, false},
      {"wait fails on the third", {TO, TO, WaitResult::Failed}, 250, 1800000, 3, 2, false, true, false},
      {"never ends, fixed values", {TO}, 250, 1800000, 7202, 7202, false, false, true},
      {"ends on the last wait allowed", endsJustInTime, 250, 1800000, 7202, 7201, true, false, false},
      {"never ends, short values", {TO}, 10, 30, 5, 5, false, false, true},
      {"never ends, limit 0", {TO}, 10, 0, 2, 2, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t next = 0;
    bool rightInterval = true;
    // The fake wait records whether every call asked for exactly the interval and returns the
    // scripted results in order.
    auto wait = [&](std::chrono::milliseconds t) {
      rightInterval = rightInterval && t == std::chrono::milliseconds(c.intervalMs);
      // Past the end of the list, std::min keeps returning the last entry, so a single TimedOut
      // repeats forever.
      WaitResult r = c.results[std::min(next, c.results.size() - 1)];
      ++next;
      return r;
    };
    auto outcome = pollUntilEnded(wait, c.intervalMs, c.limitMs);
    EXPECT_EQ(outcome.waits, c.waits);
    EXPECT_EQ(outcome.timeouts, c.timeouts);
    EXPECT_EQ(outcome.ended, c.ended);
    EXPECT_EQ(outcome.waitFailed, c.failed);
    EXPECT_EQ(outcome.limitReached, c.limitReached);
    EXPECT_TRUE(rightInterval);
  }
  // The fixed values give the 7,202nd time-out.
  EXPECT_EQ(vorna::setup::kPollIntervalMs, 250);
  EXPECT_EQ(vorna::setup::kTimeLimitMs, 1800000);
}

// The command line quotes the path and adds /Q:A /R:N, the same arguments the install-runtime
// command test expects the package to receive.
PackageRun fakeRun(const std::filesystem::path& package, bool wait) {
  PackageRun run;
  run.applicationPath = package.string();
  run.commandLine = "\"" + package.string() + "\" /Q:A /R:N";
  run.wait = wait;
  return run;
}

TEST(InstallerPackage, WaitFlagZeroReturnsAtOnceWithNothingLeftOpen) {
  TempDir dir;
  writeScript(dir / "WMFDist.exe", untilFileAppears(dir / "go"));
  // The descriptor snapshot shows that runPackage leaves no pipe or handle open, whichever way it
  // returns.
  const auto before = openDescriptors();
  auto report = runPackage(fakeRun(dir / "WMFDist.exe", false));
  // A result of 1 means the package was started; the cannot-start test expects 0.
  EXPECT_EQ(report.result, 1);
  EXPECT_EQ(report.poll.waits, 0);
  EXPECT_EQ(openDescriptors(), before);
  // Still running: not waited for, and not a zombie either.
  const auto children = childProcesses();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].pid, report.pid);
  // 'Z' is the zombie state, which a finished but unreaped child would show.
  EXPECT_NE(children[0].state, 'Z');
  // Once it ends it is reaped in the background.
  writeText(dir / "go", "");
  EXPECT_TRUE(waitUntilReaped(report.pid));
  EXPECT_EQ(openDescriptors(), before);
}

TEST(InstallerPackage, APackageThatEndsQuicklyGivesOneWait) {
  // Success, failure and death by a signal all give 1; the report says how
  // the package ended.
  struct Case {
    const char* body;
    int code, signal;
  };
  // kill -KILL $$ kills the shell itself, so the report has no exit code (-1) and signal 9.
  for (const Case& c : {Case{"exit 0\n", 0, 0}, Case{"exit 7\n", 7, 0}, Case{"kill -KILL $$\n", -1, SIGKILL}}) {
    SCOPED_TRACE(c.body);
    TempDir dir;
    writeScript(dir / "WMFDist.exe", c.body);
    const auto before = openDescriptors();
    auto run = fakeRun(dir / "WMFDist.exe", true);
    // With a one-minute interval a second wait would stall the test, so one wait shows that
    // waiting returns as soon as the package ends.
    run.pollIntervalMs = 60000;  // one wait is all it takes
    auto report = runPackage(run);
    EXPECT_EQ(report.result, 1);
    EXPECT_EQ(report.poll.waits, 1);
    EXPECT_EQ(report.poll.timeouts, 0);
    EXPECT_TRUE(report.poll.ended);
    EXPECT_FALSE(report.terminated);
    EXPECT_TRUE(report.exit.known);
    EXPECT_EQ(report.exit.code, c.code);
    EXPECT_EQ(report.exit.signal, c.signal);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(childProcesses().empty());
  }
}

TEST(InstallerPackage, APackageThatNeverEndsIsStoppedAfterTheLimit) {
  for (bool ignoresTerm : {false, true}) {
    SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "plain");
    TempDir dir;
    // The script writes ready and then execs sleep. An ignored SIGTERM stays ignored across exec,
    // so in the trap case sleep ignores it too and the grace period has to run out.
    writeScript(dir / "WMFDist.exe", std::string(ignoresTerm ? "trap '' TERM\n" : "") + ": > '" +
                                         (dir / "ready").string() + "'\nexec sleep 600\n");
    const auto before = openDescriptors();
    auto run = fakeRun(dir / "WMFDist.exe", true);
    run.pollIntervalMs = 10;
    run.limitMs = 30;  // counter 0, 10, 20, 30 pass; 40 > 30 stops it
    run.terminateGrace = 100ms;
    // onStarted blocks until ready exists, so the trap is in place before the polling can hit the
    // limit and terminate the package.
    run.onStarted = [&](pid_t) { ASSERT_TRUE(waitForFile(dir / "ready")); };
    auto report = runPackage(run);
    EXPECT_EQ(report.result, 1);
    EXPECT_EQ(report.poll.timeouts, 5);
    EXPECT_EQ(report.poll.waits, 5);
    EXPECT_TRUE(report.poll.limitReached);
    EXPECT_TRUE(report.terminated);
    EXPECT_TRUE(waitUntilReaped(report.pid));
    EXPECT_EQ(openDescriptors(), before);
  }
  EXPECT_TRUE(childProcesses().empty());
}

TEST(InstallerPackage, APackageThatCannotStartGivesZeroAndLeavesNothing) {
  TempDir dir;
  // The file exists but has no execute permission, so starting it fails with EACCES, while the
  // missing WMFDist.exe gives ENOENT.
  writeText(dir / "not-executable.exe", "#!/bin/sh\nexit 0\n");
  struct Case {
    std::filesystem::path package;
    int error;
  };
  const Case cases[] = {{dir / "WMFDist.exe", ENOENT}, {dir / "not-executable.exe", EACCES}};
  for (const auto& c : cases) {
    for (bool wait : {false, true}) {
      SCOPED_TRACE(c.package.string() + (wait ? " waiting" : " not waiting"));
      const auto before = openDescriptors();
      auto report = runPackage(fakeRun(c.package, wait));
      EXPECT_EQ(report.result, 0);
      EXPECT_EQ(report.startError, c.error) << std::strerror(report.startError);
      EXPECT_EQ(report.poll.waits, 0);
      EXPECT_EQ(openDescriptors(), before);
      EXPECT_TRUE(childProcesses().empty());
    }
  }
}

TEST(InstallerPackage, TheFixedPathIsFoundInTheTemporaryFolder) {
  TempDir dir;
  // The fake package is placed in the folder that TMPDIR names, so the fixed kPackagePath is
  // expected to resolve into it.
  setenv("TMPDIR", dir.path().c_str(), 1);
  writeScript(dir / "WMFDist.exe", "printf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\n");
  PackageRun run;
  run.applicationPath = vorna::setup::kPackagePath;
  run.commandLine = vorna::setup::kPackageCommandLine;
  auto report = runPackage(run);
  EXPECT_EQ(report.result, 1);
  auto args = readFile(dir / "args");
  EXPECT_EQ(std::string(args.begin(), args.end()), "/Q:A\n/R:N\n");
}

TEST(InstallerPackage, TwoConcurrentCallsStartTwoProcesses) {
  TempDir dir;
  const std::string d = dir.path().string();
  // Each package announces itself, then waits (a bounded time) until both
  // are running, and notes whether it saw the other.
  writeScript(dir / "WMFDist.exe", "d='" + d + "'\n" + R"sh(: > "$d/started.$$"
i=0
while [ "$(ls "$d" | grep -c '^started\.')" -lt 2 ] && [ $i -lt 2000 ]; do
  sleep 0.01; i=$((i+1))
done
if [ $i -lt 2000 ]; then : > "$d/saw-both.$$"; fi
)sh");
  vorna::setup::PackageReport reports[2];
  std::thread calls[2];
  for (int k = 0; k < 2; ++k) {
    // Each thread builds its own PackageRun and writes only its own slot of reports.
    calls[k] = std::thread([&, k] {
      auto run = fakeRun(dir / "WMFDist.exe", true);
      run.pollIntervalMs = 20;
      reports[k] = runPackage(run);
    });
  }
  for (auto& t : calls) t.join();
  for (const auto& r : reports) {
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.poll.ended);
    // saw-both.<pid> exists only if that package saw the other one running, proving the two ran at
    // the same time and not one after the other.
    EXPECT_TRUE(std::filesystem::exists(dir / ("saw-both." + std::to_string(r.pid)))) << r.pid;
  }
  EXPECT_NE(reports[0].pid, reports[1].pid);
  EXPECT_TRUE(childProcesses().empty());
}

TEST(InstallerPackage, AFailedWaitEndsThePollingWithResultOne) {
  TempDir dir;
  writeScript(dir / "WMFDist.exe", "exec sleep 600\n");
  auto run = fakeRun(dir / "WMFDist.exe", true);
  run.pollIntervalMs = 60000;
  // Someone else reaps the package behind the installer's back.
  run.onStarted = [](pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  };
  auto report = runPackage(run);
  EXPECT_EQ(report.result, 1);
  EXPECT_EQ(report.poll.waits, 1);
  EXPECT_TRUE(report.poll.waitFailed);
  EXPECT_FALSE(report.terminated);
  EXPECT_TRUE(childProcesses().empty());
}

}  // namespace

// The process layer: command-line splitting, starting, waiting, terminating,
// and leaving no zombie and no descriptor behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/proc/Process.h"
#include "tests/platform/proc_watch.h"

namespace vorna::proc {
// Lets gtest print a WaitMode by name in failure messages instead of as raw bytes.
void PrintTo(WaitMode mode, std::ostream* os) { *os << (mode == WaitMode::Pidfd ? "pidfd" : "polling"); }
}  // namespace vorna::proc

namespace {

using namespace std::chrono_literals;
using vorna::proc::Process;
using vorna::proc::splitCommandLine;
using vorna::proc::WaitMode;
using vorna::proc::WaitResult;
using namespace vorna::test;

Process startScript(const std::filesystem::path& script, WaitMode mode = WaitMode::Pidfd) {
  // The program path is quoted as the start of a Windows-style command line, so a path with spaces
  // stays one argument.
  std::string line = "\"" + script.string() + "\"";
  int error = 0;
  Process p = Process::start(script.string(), line.data(), &error, mode);
  EXPECT_TRUE(p.running()) << script << ": " << std::strerror(error);
  return p;
}

// Each line is split and compared as a whole argument list. Backslashes count only before a quote:
// 2n backslashes and a quote give n backslashes and open or close quoting, and 2n+1 give n
// backslashes and a literal quote. The program name is the exception, as the case with c:\dir\"x
// shows. Inside quotes, "" gives a literal quote. An unclosed quote runs to the end of the line,
// and a leading blank yields an empty program name.
TEST(ProcCommandLine, SplitsAsAWindowsRuntimeDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {R"(c:\temp\WMFDist.exe /Q:A /R:N)", {R"(c:\temp\WMFDist.exe)", "/Q:A", "/R:N"}},
      {R"("C:\Program Files\Setup\a.exe" -x)", {R"(C:\Program Files\Setup\a.exe)", "-x"}},
      // The program name takes no backslash escapes: the quote closes.
      {R"("c:\dir\"x y)", {R"(c:\dir\x)", "y"}},
      {"p \"a b\"  c", {"p", "a b", "c"}},
      {"p \t x \t", {"p", "x"}},
      {R"(p a\\b c\)", {"p", R"(a\\b)", R"(c\)"}},
      {R"(p a\"b)", {"p", R"(a"b)"}},
      {R"(p a\\\"b)", {"p", R"(a\"b)"}},
      {R"(p a\\"b c")", {"p", R"(a\b c)"}},
      {R"(p a\\\\"b c")", {"p", R"(a\\b c)"}},
      {R"(p "a""b" "")", {"p", R"(a"b)", ""}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p "unclosed arg)", {"p", "unclosed arg"}},
      {"", {}},
      {" x", {"", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << "line: " << c.line;
}

TEST(ProcStart, FailuresLeaveNoProcessAndNoDescriptor) {
  TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  writeText(dir / "not-executable", "#!/bin/sh\nexit 0\n");
  writeText(dir / "not-a-program", "just some text\n");
  chmod((dir / "not-a-program").c_str(), 0755);
  struct Case {
    std::string path;
    int error;
  };
  // Expected errno per case: a folder or a file without the execute bit gives EACCES, and an
  // executable file with no valid format gives ENOEXEC.
  const Case cases[] = {
      {(dir / "missing").string(), ENOENT},
      {(dir / "folder").string(), EACCES},
      {(dir / "not-executable").string(), EACCES},
      {(dir / "not-a-program").string(), ENOEXEC},
      {"", ENOENT},
  };
  const auto before = openDescriptors();
  for (const auto& c : cases) {
    std::string line = "\"" + c.path + "\" /Q:A";
    int error = 0;
    Process p = Process::start(c.path, line.data(), &error);
    EXPECT_FALSE(p.running()) << c.path;
    EXPECT_EQ(error, c.error) << c.path << ": " << std::strerror(error);
  }
  // A failed start must close every descriptor it opened and leave no child, reaped or not.
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_TRUE(childProcesses().empty());
}

TEST(ProcStart, GivesArgumentsEnvironmentFolderAndOnlyTheStandardDescriptors) {
  TempDir dir;
  const std::string out = dir.path().string();
  // Open without close-on-exec, as careless callers do.
  int stray = open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 3);
  ASSERT_LT(stray, 10);
  // The probe writes its arguments, one environment variable, its working folder and any of
  // descriptors 3 to 9 it holds into files in the temp folder.
  writeScript(dir / "probe",
              "printf '%s\\n' \"$@\" > '" + out + "/args'\n" + "printf '%s\\n' \"$VORNA_PROC_PROBE\" > '" + out +
                  "/env'\n" + "pwd > '" + out + "/cwd'\n" +
                  "for n in 3 4 5 6 7 8 9; do if [ -e /proc/$$/fd/$n ]; then echo $n; fi; done > '" + out + "/fds'\n");
  setenv("VORNA_PROC_PROBE", "from the caller", 1);
  std::filesystem::create_directory(dir / "work");
  const auto oldFolder = std::filesystem::current_path();
  // The child should take the caller's current folder at start time; it is restored right after
  // the start so that a failed assertion cannot leave the test process in the temp folder.
  std::filesystem::current_path(dir / "work");

  // The program name in the line differs from the real path on purpose: only the path passed to
  // start is run, and "$@" shows only the arguments after the name.
  std::string line = R"("c:\temp\probe.exe" /Q:A "two words" a\"b)";
  int error = 0;
  Process p = Process::start(out + "/probe", line.data(), &error);
  std::filesystem::current_path(oldFolder);
  ASSERT_TRUE(p.running()) << std::strerror(error);
  EXPECT_EQ(p.wait(20s), WaitResult::Ended);
  close(stray);

  auto text = [&](const char* name) {
    auto bytes = readFile(dir / name);
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(text("args"), "/Q:A\ntwo words\na\"b\n");
  EXPECT_EQ(text("env"), "from the caller\n");
  EXPECT_EQ(text("cwd"), (dir / "work").string() + "\n");
  // No descriptor above the standard three may reach the child, not even the stray one.
  EXPECT_EQ(text("fds"), "");
}

class ProcWait : public ::testing::TestWithParam<WaitMode> {};

// Every ProcWait test runs once with pidfd waiting and once with polling, and the lambda names the
// instances.
INSTANTIATE_TEST_SUITE_P(Modes, ProcWait, ::testing::Values(WaitMode::Pidfd, WaitMode::Polling),
                         [](const auto& info) { return info.param == WaitMode::Pidfd ? "Pidfd" : "Polling"; });

TEST_P(ProcWait, TimesOutWhileRunningThenSeesTheEnd) {
  TempDir dir;
  writeScript(dir / "package", untilFileAppears(dir / "go"));
  const auto before = openDescriptors();
  {
    Process p = startScript(dir / "package", GetParam());
    ASSERT_TRUE(p.running());
    EXPECT_EQ(p.mode(), GetParam());
    // A zero timeout must check and return at once instead of blocking.
    EXPECT_EQ(p.wait(0ms), WaitResult::TimedOut);
    EXPECT_EQ(p.wait(30ms), WaitResult::TimedOut);
    EXPECT_TRUE(p.running());
    writeText(dir / "go", "");
    EXPECT_EQ(p.wait(20s), WaitResult::Ended);
    EXPECT_FALSE(p.running());
  }
  EXPECT_TRUE(childProcesses().empty());
  EXPECT_EQ(openDescriptors(), before);
}

TEST_P(ProcWait, TerminateStopsAProcessEvenWhenItIgnoresSigterm) {
  for (bool ignoresTerm : {false, true}) {
    SCOPED_TRACE(ignoresTerm ? "ignores SIGTERM" : "plain");
    TempDir dir;
    // trap '' TERM sets SIGTERM to ignored, and exec keeps that setting for sleep, so terminate
    // has to escalate to a stronger signal after its 100 ms grace.
    writeScript(dir / "package", std::string(ignoresTerm ? "trap '' TERM\n" : "") + ": > '" + (dir / "ready").string() +
                                     "'\nexec sleep 600\n");
    Process p = startScript(dir / "package", GetParam());
    // Waits for the ready file so the trap is in place before terminate runs.
    ASSERT_TRUE(waitForFile(dir / "ready"));
    const pid_t pid = p.pid();
    p.terminate(100ms);
    EXPECT_FALSE(p.running());
    EXPECT_TRUE(waitUntilReaped(pid));
  }
  EXPECT_TRUE(childProcesses().empty());
}

TEST_P(ProcWait, FailsWhenTheChildWasReapedElsewhere) {
  TempDir dir;
  writeScript(dir / "package", "exec sleep 600\n");
  Process p = startScript(dir / "package", GetParam());
  ASSERT_TRUE(p.running());
  // The test kills and reaps the child itself, so the Process's later wait finds no child left and
  // must report Failed instead of hanging or claiming Ended.
  kill(p.pid(), SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(p.pid(), &status, 0), p.pid());
  EXPECT_EQ(p.wait(20s), WaitResult::Failed);
  EXPECT_FALSE(p.running());
  p.terminate(10ms);  // nothing left to stop
  p.release();
  EXPECT_TRUE(childProcesses().empty());
}

std::atomic<int> interruptions{0};
void countInterruption(int) { interruptions.fetch_add(1, std::memory_order_relaxed); }

TEST_P(ProcWait, SignalsDoNotCutAWaitShort) {
  struct sigaction action {};
  // The handler is installed for SIGUSR1 in the whole process and stays so after this test.
  action.sa_handler = countInterruption;  // no SA_RESTART: blocking calls fail with EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
  TempDir dir;
  writeScript(dir / "package", "exec sleep 600\n");
  Process p = startScript(dir / "package", GetParam());
  ASSERT_TRUE(p.running());

  const pthread_t waiter = pthread_self();
  std::atomic<bool> done{false};
  // Signals the waiting thread every 5 ms for the whole wait, so each blocking call inside wait is
  // interrupted many times.
  std::thread interrupter([&] {
    while (!done.load()) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(5ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const WaitResult r = p.wait(200ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  interrupter.join();

  EXPECT_EQ(r, WaitResult::TimedOut);
  // Interrupted calls must be retried against the same deadline: ending early or reporting Ended
  // would fail here.
  EXPECT_GE(waited, 200ms);
  // Proves the signals did arrive during the wait, so the timing check above means something.
  EXPECT_GT(interruptions.load(), 0);
  p.terminate(100ms);
  EXPECT_TRUE(childProcesses().empty());
}

TEST_P(ProcWait, ReleaseKeepsNothingOpenAndTheReaperReapsTheChild) {
  TempDir dir;
  writeScript(dir / "package", untilFileAppears(dir / "go"));
  const auto before = openDescriptors();
  Process p = startScript(dir / "package", GetParam());
  const pid_t pid = p.pid();
  // After release the child must keep running, not become a zombie, while the Process holds no
  // descriptor for it.
  p.release();
  EXPECT_FALSE(p.running());
  EXPECT_EQ(openDescriptors(), before);
  const auto children = childProcesses();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].pid, pid);
  EXPECT_NE(children[0].state, 'Z');

  writeText(dir / "go", "");
  // The test never waits for this child, so something else must reap it once it ends.
  EXPECT_TRUE(waitUntilReaped(pid));
  EXPECT_EQ(openDescriptors(), before);
}

TEST(ProcRelease, ReapsAnEndedChildAtOnce) {
  TempDir dir;
  writeScript(dir / "package", ": > '" + (dir / "done").string() + "'\n");
  Process p = startScript(dir / "package");
  const pid_t pid = p.pid();
  ASSERT_TRUE(waitForFile(dir / "done"));
  // Let it become a zombie, then give the handle up: it is reaped there and
  // then, with no thread.
  auto isZombie = [pid] {
    for (const auto& c : childProcesses()) {
      if (c.pid == pid) return c.state == 'Z';
    }
    return false;
  };
  // Polls up to 4000 times 5 ms, that is 20 s, for the ended child to show the zombie state Z.
  for (int i = 0; i < 4000 && !isZombie(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(isZombie());
  p.release();
  // Release on an already ended child reaps it before returning, so the check needs no waiting.
  EXPECT_FALSE(isChild(pid));
}

}  // namespace

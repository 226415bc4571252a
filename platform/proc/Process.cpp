#include "platform/proc/Process.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

extern char** environ;

namespace vorna::proc {

namespace {

using Clock = std::chrono::steady_clock;

// Called through syscall(): this C library's <sys/pidfd.h> declares them
// without C linkage for C++. A pidfd is always opened close-on-exec.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int signalPidfd(int pidfd, int signal) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

using std::chrono::milliseconds;

// Whole milliseconds left until the deadline, rounded up so that a time-out
// never ends before it.
int millisecondsLeft(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<milliseconds>(left).count();
  return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

void sleepMilliseconds(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);  // an interruption only shortens the pause; callers loop
}

void reapNow(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, pid, &info, WEXITED) < 0 && errno == EINTR) {
  }
}

// Waits for a given child on a detached thread and reaps it. The thread blocks
// every signal, so signals meant for the caller's threads are not taken by it.
// The thread holds no descriptor; it ends when the child does (or with the
// process).
void reapInBackground(pid_t pid) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  bool detached = false;
  try {
    std::thread([pid] { reapNow(pid); }).detach();
    detached = true;
  } catch (...) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Without a thread the only way to leave no zombie is to wait here. This
  // happens only when the system cannot create a thread at all.
  if (!detached) reapNow(pid);
}

// Frees the spawn attributes and file actions on every path out of start().
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool haveActions = false;
  bool haveAttr = false;
  ~SpawnSetup() {
    if (haveActions) posix_spawn_file_actions_destroy(&actions);
    if (haveAttr) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    status_ = std::exchange(other.status_, ExitStatus{});
  }
  return *this;
}

Process Process::start(const std::string& applicationPath, char* commandLine, int* error, WaitMode mode) {
  if (error) *error = 0;
  std::vector<std::string> args;
  if (commandLine) args = splitCommandLine(commandLine);
  if (args.empty()) args.push_back(applicationPath);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  setup.haveActions = rc == 0;
  if (rc == 0) {
    rc = posix_spawnattr_init(&setup.attr);
    setup.haveAttr = rc == 0;
  }
  // Only descriptors 0, 1 and 2 reach the child, whatever the caller left
  // open without close-on-exec.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The child starts with no blocked signals and default actions, so that it
  // neither inherits the calling thread's mask nor ignores SIGTERM because the
  // caller does.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (rc == 0) rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn reports a failed exec (missing file, no permission, not a
  // program) here and has already reaped the short-lived child itself.
  if (rc == 0) rc = posix_spawn(&pid, applicationPath.c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  if (rc != 0) {
    if (error) *error = rc;
    return Process();
  }

  Process process;
  process.pid_ = pid;
  // The child is ours and not yet reaped, so its pid cannot have been reused.
  // Without a descriptor (none left, or an old kernel) the wait polls instead.
  if (mode == WaitMode::Pidfd) process.pidfd_ = openPidfd(pid);
  return process;
}

WaitResult Process::wait(milliseconds timeout) {
  if (pid_ <= 0) return WaitResult::Failed;
  const auto deadline = Clock::now() + std::max(timeout, milliseconds(0));
  for (;;) {
    const int left = millisecondsLeft(deadline);
    bool mayHaveEnded = true;
    if (pidfd_ >= 0) {
      pollfd pfd{pidfd_, POLLIN, 0};
      int n = poll(&pfd, 1, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return WaitResult::Failed;
      }
      mayHaveEnded = n > 0;
    }
    if (mayHaveEnded) {
      siginfo_t info{};
      int rc = pidfd_ >= 0 ? waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                           : waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
      if (rc < 0) {
        if (errno == EINTR) continue;
        // ECHILD: someone else reaped it; there is nothing left to hold.
        if (errno == ECHILD) forget();
        return WaitResult::Failed;
      }
      if (info.si_pid != 0) {
        status_.known = true;
        status_.code = info.si_code == CLD_EXITED ? info.si_status : -1;
        status_.signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
        forget();
        return WaitResult::Ended;
      }
      // Not ended yet (polling), or readable a moment before it can be
      // reaped: look again shortly.
      if (left > 0) sleepMilliseconds(std::min(left, pidfd_ >= 0 ? 1 : 5));
    }
    if (Clock::now() >= deadline) return WaitResult::TimedOut;
  }
}

bool Process::sendSignal(int signal) {
  // Through the descriptor the signal can only reach this child, even if it
  // had been reaped behind our back and its pid reused.
  if (pidfd_ >= 0) return signalPidfd(pidfd_, signal) == 0;
  return kill(pid_, signal) == 0;
}

void Process::terminate(milliseconds grace) {
  if (pid_ <= 0) return;
  if (sendSignal(SIGTERM)) {
    WaitResult r = wait(grace);
    if (r == WaitResult::TimedOut && sendSignal(SIGKILL)) r = wait(grace);
    if (r == WaitResult::Ended) return;
  }
  release();
}

void Process::release() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  siginfo_t info{};
  int rc;
  while ((rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG)) < 0 && errno == EINTR) {
  }
  forget();
  if (rc == 0 && info.si_pid == 0) reapInBackground(pid);
}

void Process::forget() {
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

}  // namespace vorna::proc

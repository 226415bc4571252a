// Process control: start a program with a Windows-style command line, wait for
// it with a time-out, terminate it, and never leave a zombie or a descriptor
// behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::proc {

// Splits a command line into arguments the way a Windows program's C runtime
// reads its own command line:
//  - Arguments are separated by runs of spaces and tabs.
//  - The first argument (the program name) ends at the first space or tab
//    outside quotes; every '"' in it toggles quoting and is dropped, and a
//    backslash is an ordinary character there ("c:\dir\" stays as it is).
//  - In the other arguments, '"' toggles quoting and is dropped; inside quotes,
//    '""' gives one literal '"' and quoting goes on.
//  - Backslashes are literal unless they precede a '"': 2n backslashes and a
//    '"' give n backslashes and a quoting toggle; 2n+1 backslashes and a '"'
//    give n backslashes and a literal '"'.
//  - A quoted empty string ("") is an empty argument; an unclosed quote runs
//    to the end of the line.
//  - A line that starts with a space or tab has an empty program name; an empty
//    line has no arguments at all.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// How a process ended, as its parent saw it when it reaped it.
struct ExitStatus {
  bool known = false;  // reaped by wait(); false before that or when reaped elsewhere
  int code = -1;       // its exit code (0 to 255), or -1 when a signal ended it
  int signal = 0;      // the signal that ended it, or 0
};

enum class WaitResult {
  Ended,     // the process has ended and has been reaped
  TimedOut,  // still running when the time ran out
  Failed,    // the wait itself failed (for example the child was reaped elsewhere)
};

// How a started process is waited for.
enum class WaitMode {
  Pidfd,    // a process descriptor (poll it, signal through it): the normal way
  Polling,  // waitpid without blocking, at short intervals; used when the
            // system hands out no process descriptor, and by tests of that path
};

// One child process. The object is the caller's handle to it: destroying the
// object (or release()) gives the handle up without stopping the process, like
// closing a process handle. A child that is still running then goes to a
// detached reaper thread that waits for it and reaps it, so no zombie stays
// behind and the caller keeps no descriptor.
class Process {
 public:
  Process() = default;
  ~Process() { release(); }
  Process(Process&& other) noexcept { *this = std::move(other); }
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Runs the program at applicationPath (a path, not searched in PATH) with the
  // arguments of commandLine (null or empty: the application path alone). The
  // command line is writable storage by contract; it is only read here. The
  // child gets the caller's environment and current folder, an empty signal
  // mask with default signal actions, and only descriptors 0, 1 and 2.
  // Returns a process that is not running() on failure, with *error set to
  // the errno value (ENOENT, EACCES, ENOEXEC, ...).
  static Process start(const std::string& applicationPath, char* commandLine, int* error = nullptr,
                       WaitMode mode = WaitMode::Pidfd);

  // True while the object holds a child that it has not reaped or given up.
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  WaitMode mode() const { return pidfd_ >= 0 ? WaitMode::Pidfd : WaitMode::Polling; }

  // Waits at most `timeout` for the process to end, and reaps it when it has.
  // A wait interrupted by a signal goes on for the time that remains. Failed
  // means the state of the child could not be learnt: when it was reaped
  // elsewhere the handle is dropped (running() turns false), otherwise it stays
  // held and release() still disposes of it.
  WaitResult wait(std::chrono::milliseconds timeout);
  // How the process ended, once wait() returned Ended (kept after the handle
  // is given up).
  ExitStatus exitStatus() const { return status_; }

  // Asks the process to end (SIGTERM); if it is still running after `grace`,
  // kills it (SIGKILL) and waits up to `grace` again to reap it. A child that
  // outlasts even that goes to the reaper thread. Afterwards running() is false.
  void terminate(std::chrono::milliseconds grace);

  // Gives the handle up: reaps the child now if it has ended, otherwise hands
  // it to a detached reaper thread. Closes the process descriptor.
  void release();

 private:
  bool sendSignal(int signal);
  void forget();

  pid_t pid_ = -1;
  int pidfd_ = -1;
  ExitStatus status_;
};

}  // namespace vorna::proc

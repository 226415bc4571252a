/*
 * Runs child programs with their standard output and error captured through pipes, and provides
 * private temporary folders, whole-file reads and writes, and the locations of the vorna program,
 * its module folder and the test data. Each location comes from an environment variable, or a
 * build-time path when that is unset or empty. runVorna gives every command without its own
 * registry a registry shared by the whole process. analyserRegistry builds that registry on first
 * use by running vorna register through runVorna, with --registry named so the call does not come
 * back to it.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace vorna::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorna-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the writable buffer of tmpl is passed; on
  // failure no folder exists and the constructor throws.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload is used so that a failed removal never throws from the destructor.
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Reads until end of file, which comes only once every copy of the pipe's write end is closed.
// Interrupted reads are retried, any other error just stops, and the descriptor is always closed.
std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return text;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv) {
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these pipe ends out of any child spawned at the same time from another thread.
  // Otherwise a stray write end would keep drain waiting; the dup2 copies onto 1 and 2 lose the
  // flag and stay open in this child.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must be closed here, even on failure, or drain would never see end of
  // file.
  close(outPipe[1]);
  close(errPipe[1]);
  RunResult result;
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  std::string err;
  // Standard error is drained on its own thread, so a child filling one pipe cannot block while
  // this process waits on the other.
  std::thread errReader([&] { err = drain(errPipe[0]); });
  result.out = drain(outPipe[0]);
  errReader.join();
  result.err = std::move(err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal is reported as 128 plus the signal, for example SIGKILL gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult runVorna(const std::vector<std::string>& args) {
  // Commands that analyse or render reach the modules through the registry:
  // unless the caller names a registry (or is registering), the program gets
  // this process's registry with the freshly built modules.
  bool ownRegistry = std::getenv("VORNA_REGISTRY") != nullptr;
  for (const std::string& a : args) {
    // rfind(prefix, 0) == 0 is a prefix test, so --registry=PATH counts as naming a registry just
    // like --registry PATH.
    if (a == "--registry" || a.rfind("--registry=", 0) == 0 || a == "register" || a == "unregister") ownRegistry = true;
  }
  // The call analyserRegistry makes passes --registry itself, so it reaches this point with
  // ownRegistry true and does not call analyserRegistry again.
  if (!ownRegistry) setenv("VORNA_REGISTRY", analyserRegistry().c_str(), 1);
  std::vector<std::string> argv{vornaBin().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv);
}

std::vector<std::string> exportedFunctions(const std::string& library) {
  const RunResult run = runProgram({"nm", "-D", "--defined-only", library});
  if (run.exitCode != 0) throw std::runtime_error("nm " + library + ": " + run.err);
  std::istringstream lines(run.out);
  std::vector<std::string> functions;
  std::string address, kind, name;
  while (lines >> address >> kind >> name) {
    // Only kind T symbols, those defined in the text section, are kept; everything from '@' on is
    // cut, so name@VER becomes name.
    if (kind == "T") functions.push_back(name.substr(0, name.find('@')));
  }
  std::sort(functions.begin(), functions.end());
  return functions;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> listDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
std::filesystem::path fromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset and gives the fallback.
  return (v && *v) ? std::filesystem::path(v) : std::filesystem::path(fallback);
}
}  // namespace

std::filesystem::path vornaBin() { return fromEnv("VORNA_BIN", VORNA_BIN_PATH); }
std::filesystem::path libDir() { return fromEnv("VORNA_LIB_DIR", VORNA_LIB_PATH); }
std::filesystem::path dataDir() { return fromEnv("VORNA_TEST_DATA", VORNA_DATA_PATH); }

}  // namespace vorna::test

namespace vorna::test {

std::string analyserRegistry() {
  // One registry per test process, with the freshly built analyser and effect modules.
  static TempDir* dir = nullptr;
  static std::string path;
  if (!dir) {
    dir = new TempDir();
    path = (dir->path() / "registry").string();
    const RunResult r = runVorna({"--registry", path, "register", (libDir() / "libsonvex.so").string(),
                                  (libDir() / "liboptrix.so").string(), (libDir() / "libinkline.so").string(),
                                  (libDir() / "libflash.so").string()});
    if (r.exitCode != 0) throw std::runtime_error("cannot register the modules: " + r.err);
    std::atexit([] { delete dir; });
  }
  return path;
}

RunResult runVornaWithAnalysers(const std::vector<std::string>& args) {
  // Naming --registry first makes runVorna leave VORNA_REGISTRY alone and pass the path on the
  // command line.
  std::vector<std::string> all = {"--registry", analyserRegistry()};
  all.insert(all.end(), args.begin(), args.end());
  return runVorna(all);
}

}  // namespace vorna::test

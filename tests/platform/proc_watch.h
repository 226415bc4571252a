// What a test process leaves behind: open descriptors and child processes,
// and small fake programs (shell scripts) for the process tests.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/TestSupport.h"

namespace vorna::test {

// The descriptors open in this process.
inline std::set<int> openDescriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(dir);
  return fds;
}

struct ChildProcess {
  pid_t pid = 0;
  char state = '?';  // R, S, Z (zombie), ...
  bool operator==(const ChildProcess&) const = default;
};

// The processes whose parent is this process, running or zombie.
inline std::vector<ChildProcess> childProcesses() {
  std::vector<ChildProcess> children;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;  // gone meanwhile
    // "pid (command) state ppid ...": the command may hold anything, so
    // parse from the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    char state = stat[close + 2];
    pid_t parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    if (parent == self) children.push_back({static_cast<pid_t>(std::atol(name.c_str())), state});
  }
  return children;
}

inline bool isChild(pid_t pid) {
  for (const auto& c : childProcesses()) {
    if (c.pid == pid) return true;
  }
  return false;
}

// Waits (up to `limit`) until the given child is no longer a child of this
// process, running or zombie: true when it is gone, that is reaped.
inline bool waitUntilReaped(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (isChild(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Writes an executable /bin/sh script.
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
  writeText(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// A script that runs until the file `go` appears.
inline std::string untilFileAppears(const std::filesystem::path& go) {
  return "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n";
}

}  // namespace vorna::test

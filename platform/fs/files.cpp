#include "platform/fs/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorna::fs {

namespace {

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

SafeOutputFile::~SafeOutputFile() { discard(); }

bool SafeOutputFile::open(const std::string& target) {
  discard();
  target_ = target;
  writePath_.clear();
  error_.clear();
  inPlace_ = false;
  if (target.empty()) {
    error_ = "no output file name given";
    return false;
  }
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = "is a folder";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // Devices and pipes cannot be swapped by a rename: write them in place.
      inPlace_ = true;
      writePath_ = target;
      pending_ = false;
      return true;
    }
  }
  std::string tmpl = folderOf(target) + "/." + baseOf(target) + ".tmp-XXXXXX";
  int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // mkstemp makes the file readable by its owner only; give it the mode a
  // plain new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  writePath_ = tmpl;
  pending_ = true;
  return true;
}

bool SafeOutputFile::commit() {
  if (inPlace_) return !writePath_.empty();
  if (!pending_) {
    if (error_.empty()) error_ = "nothing to commit";
    return false;
  }
  // Make the content durable before it replaces the old file.
  int fd = ::open(writePath_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  if (rename(writePath_.c_str(), target_.c_str()) != 0) {
    error_ = std::strerror(errno);
    discard();
    return false;
  }
  pending_ = false;
  return true;
}

void SafeOutputFile::discard() {
  if (pending_) {
    unlink(writePath_.c_str());
    pending_ = false;
  }
}

std::optional<int64_t> modificationTime(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

std::string tempFolder() {
  const char* t = std::getenv("TMPDIR");
  return (t && *t) ? std::string(t) : std::string("/tmp");
}

std::string mapFixedPath(const std::string& path) {
  // c:\temp\NAME, with either slash and any letter case.
  if (path.size() > 8) {
    std::string head = path.substr(0, 8);
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "c:\\temp\\" || head == "c:/temp/" || head == "c:\\temp/" || head == "c:/temp\\") {
      std::string name = path.substr(8);
      if (name.find_first_of("\\/") == std::string::npos) {
        std::string folder = tempFolder();
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        return folder + "/" + name;
      }
    }
  }
  return path;
}

}  // namespace vorna::fs

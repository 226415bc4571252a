#include "platform/fs/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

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

// Six characters of the set mkstemp uses, from a random device seeded once
// per process and a counter (under a lock: several threads open outputs).
std::string uniqueSuffix() {
  static std::mutex mutex;
  static std::mt19937_64 generator{std::random_device{}() ^ static_cast<uint64_t>(getpid())};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::lock_guard<std::mutex> lock(mutex);
  uint64_t bits = generator();
  std::string suffix;
  for (int i = 0; i < 6; ++i, bits /= 62) suffix.push_back(kLetters[bits % 62]);
  return suffix;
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
  // The temporary file is created with mode 0666 so that the kernel applies
  // the umask (and any default ACL of the folder), as for a plain new file;
  // reading the umask would mean setting it, which races with every thread
  // that creates a file meanwhile.
  std::string tmpl;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmpl = folderOf(target) + "/." + baseOf(target) + ".tmp-" + uniqueSuffix();
    fd = ::open(tmpl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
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

// File-system services: complete-or-nothing output files, modification times,
// and the mapping of the system's fixed Windows-style paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorna::fs {

// Writes a file so that a reader never sees it half written: the content goes
// to a temporary file in the target's folder, and commit() renames it over the
// target. An object destroyed without a successful commit() removes the
// temporary file and leaves any old target untouched.
//
// A target that exists and is not a regular file (a device, a pipe) cannot be
// replaced by a rename; it is written in place instead.
class SafeOutputFile {
 public:
  SafeOutputFile() = default;
  explicit SafeOutputFile(const std::string& target) { open(target); }
  ~SafeOutputFile();
  SafeOutputFile(const SafeOutputFile&) = delete;
  SafeOutputFile& operator=(const SafeOutputFile&) = delete;

  // Prepares the file to write. False on failure, with error() set.
  bool open(const std::string& target);
  // The path to write the content to (the temporary file, or the target itself
  // when it is written in place). Empty before a successful open().
  const std::string& writePath() const { return writePath_; }
  const std::string& target() const { return target_; }
  // Moves the finished content into place. False on failure, with error() set;
  // the temporary file is then removed.
  bool commit();
  // Removes the temporary file now (a later commit() fails).
  void discard();

  const std::string& error() const { return error_; }

 private:
  std::string target_;
  std::string writePath_;
  std::string error_;
  bool inPlace_ = false;
  bool pending_ = false;
};

// Seconds since 1 January 1970 UTC of the file's last modification, or nothing
// when the file cannot be examined.
std::optional<int64_t> modificationTime(const std::string& path);

// The system's fixed paths are written for Windows ("c:\temp\NAME"). A path of
// that form (drive c, folder temp, any case, either slash) maps to NAME in this
// system's temporary folder ($TMPDIR, else /tmp); any other path is returned as
// it is.
std::string mapFixedPath(const std::string& path);

// The system's temporary folder: $TMPDIR when set and non-empty, else /tmp.
std::string tempFolder();

}  // namespace vorna::fs

/*
 * Decides whether two names reach one file: by device and inode when both exist, otherwise by
 * comparing normalised paths.
 */
#include "host/media/same_file.h"

#include <sys/stat.h>

#include <filesystem>

namespace vorna::host::media {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0) {
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  }
  std::error_code ec;
  // weakly_canonical resolves the existing part of a name and normalises the rest, so an output
  // not yet created, such as out/../a.mp4, still matches a.mp4. Any error counts as different.
  const std::filesystem::path ra = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path rb = std::filesystem::weakly_canonical(b, ec);
  return !ec && ra == rb;
}

std::string inputReplacedBy(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
  // Outputs form the outer loop, so the input returned is the first match of the earliest output.
  for (const auto& out : outputs) {
    for (const auto& in : inputs) {
      if (sameFile(in, out)) return in;
    }
  }
  return {};
}

}  // namespace vorna::host::media

/*
 * Helpers shared by the music and video analyse commands: they convert a file name to UTF-16 and
 * check, before any decoding, that the descriptor's folder exists and can be written. Each failure
 * is reported as a CommandError naming the file.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/analyse.h"
#include "host/cli.h"
#include "platform/com/Utf.h"

namespace vorna::host {

namespace {
// The analysers' own words for a descriptor that cannot be written.
constexpr const char* kCouldntWriteDescriptor = "Couldn't write descriptor file";
}  // namespace

std::u16string wideFileName(const std::string& name) {
  std::string error;
  std::optional<std::u16string> wide = vorna::com::toWide(name, &error);
  if (!wide) throw CommandError(name, "the file name cannot be converted: " + error);
  return *wide;
}

void checkOutputFolder(const std::string& output) {
  std::filesystem::path folder = std::filesystem::path(output).parent_path();
  // A bare file name has an empty parent path, so the current folder is checked instead.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  // Any error from is_directory is caught in ec, so a folder that cannot be inspected is reported
  // as "is not a folder".
  if (!std::filesystem::is_directory(folder, ec)) {
    throw CommandError(output, std::string(kCouldntWriteDescriptor) + ": " + folder.string() + " is not a folder");
  }
  // Creating a file in the folder needs both write and search permission, so both are tested, and
  // the system's reason goes into the message.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    throw CommandError(output, std::string(kCouldntWriteDescriptor) + ": " + std::strerror(errno));
  }
}

}  // namespace vorna::host

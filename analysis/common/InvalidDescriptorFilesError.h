// The descriptor container's exception: a message text, nothing more.
#pragma once

#include <stdexcept>
#include <string>

class InvalidDescriptorFilesError : public std::runtime_error {
 public:
  explicit InvalidDescriptorFilesError(const std::string& message) : std::runtime_error(message) {}
};

// The container's message texts.
namespace DescriptorMessages {
inline constexpr const char* kCorruptedData = "Corrupted data";
inline constexpr const char* kCouldntWriteHeader = "Couldn't write ZEPH header";
// A descriptor file that could not be created, written or closed.
inline constexpr const char* kCouldntWriteFile = "Couldn't write descriptor file";
}  // namespace DescriptorMessages

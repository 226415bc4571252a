// Numbered picture sequences named by a printf-style pattern ("in_%04d.png"):
// which numbers exist in the folder, and the file name of a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorna::host::media {

// True when the name is an image-sequence pattern: it holds one printf-style
// frame number such as %d or %04d.
bool isSequencePattern(const std::string& path);

// The file name of one number of the pattern (folder kept); empty when the
// name is no usable pattern.
std::string sequenceFileName(const std::string& pattern, int64_t number);

// The numbers of the pattern present in its folder, and the run the sequence
// reads: from the first number up to the last before a gap.
struct SequenceRange {
  bool found = false;
  int64_t first = 0;               // first number of the run
  int64_t count = 0;               // files in the run
  std::optional<int64_t> missing;  // first missing number when later files exist
};

// Scans the pattern's folder. With start, the run begins there (found is
// false when that file does not exist); otherwise at the lowest number present.
SequenceRange scanSequence(const std::string& pattern, std::optional<int64_t> start = std::nullopt);

// The files of a run: first, first + 1, ... (count names).
std::vector<std::string> sequenceFiles(const std::string& pattern, int64_t first, int64_t count);

}  // namespace vorna::host::media

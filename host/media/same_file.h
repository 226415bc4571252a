// Whether two names reach the same file, so that no command writes its output
// over one of its inputs.
#pragma once

#include <string>
#include <vector>

namespace vorna::host::media {

// True when both names exist and are one file (same device and inode), or
// resolve to the same path.
bool sameFile(const std::string& a, const std::string& b);

// The first input that one of the outputs would replace; empty when none.
std::string inputReplacedBy(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

}  // namespace vorna::host::media

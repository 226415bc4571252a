// Suggestions for misspelled words (commands, property names).
#pragma once

#include <string>
#include <vector>

namespace vorna::host {

// The name nearest to word (letters compared in any case) when it is at most
// two edits away and nearer than any other; empty otherwise.
std::string nearestName(const std::string& word, const std::vector<std::string>& names);

}  // namespace vorna::host

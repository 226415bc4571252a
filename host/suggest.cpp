/*
 * Suggests a known name for a misspelled word. distance computes an optimal-string-alignment edit
 * distance, ignoring case, in a full table. nearestName keeps the single closest name within two
 * edits.
 */
#include "host/suggest.h"

#include <algorithm>
#include <cctype>

namespace vorna::host {

namespace {

// Edits (insert, delete, replace, swap of neighbours) from a to b, letters in any case.
size_t distance(const std::string& a, const std::string& b) {
  auto same = [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  };
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      // Each cell takes the cheapest of a delete, an insert, or a match or replace.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      // A swap of neighbouring letters costs one edit: "teh" to "the" is 1, where plain insert and
      // delete steps would take 2.
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearestName(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  // Starting at 3 admits only names 0 to 2 edits away. Any different name at the best distance
  // marks a tie and the result is empty. A later, strictly nearer name clears the tie, and an
  // identical repeated name does not count as one.
  size_t bestDistance = 3;
  bool tie = false;
  for (const auto& name : names) {
    const size_t d = distance(word, name);
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
      tie = false;
    } else if (d == bestDistance && name != best) {
      tie = true;
    }
  }
  return tie ? std::string() : best;
}

}  // namespace vorna::host

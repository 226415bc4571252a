// Effect properties from the command line: property-bag files (lines
// "Persisted Name = value") and single PROPERTY=VALUE assignments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "effects/common/FrameEffect.h"

namespace vorna::host {

// One line "Persisted Name = value" of a property-bag file.
struct BagEntry {
  std::string name;
  std::string value;
  int line = 0;  // 1-based line in the file
};

// Parses a bag file's text. Blank lines and lines whose first visible
// character is '#' are skipped; name and value lose the blanks around them
// (a value keeps its inner blanks). A line without '=' or with an empty name,
// or a name given twice, is a usage error (CommandError, exit 2) naming
// source:line.
std::vector<BagEntry> parseBag(std::string_view text, const std::string& source);

// Reads and parses a bag file; an unreadable file is exit 1.
std::vector<BagEntry> readBagFile(const std::string& path);

// Puts the entries through the effect's property table in the table's row
// order (the order a property bag is read in), whatever their order in the
// file. A name that is no row's persisted name, or a refused value, is a
// usage error naming the line, the property, the value and what it accepts;
// nothing is put when a name is unknown.
void applyBag(effects::FrameEffect& effect, const std::vector<BagEntry>& entries, const std::string& source);

// Puts one "PROPERTY=VALUE" (the property's own name, any case; the value as
// it stands). An unknown property, a missing '=', or a refused value is a
// usage error naming the property, the value and what it accepts.
void applySet(effects::FrameEffect& effect, const std::string& assignment);

}  // namespace vorna::host

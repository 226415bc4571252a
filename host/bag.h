// Effect properties from the command line: property-bag files (lines
// "Persisted Name = value") and single PROPERTY=VALUE assignments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/effect_client.h"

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

// Loads the entries into the effect through its IPersistPropertyBag, which
// puts them in the order of its property map, whatever their order in the
// file. Each value is read as the type the effect's type information gives
// its property. A name that is no property's persisted name, a value that is
// not of the property's type, or a value the effect refuses is a usage error
// naming the line, the property, the value and what it accepts; nothing is
// put when a name is unknown or a value unreadable, and the entries before a
// refused one stay applied.
void applyBag(EffectClient& effect, const std::vector<BagEntry>& entries, const std::string& source);

// Puts one "PROPERTY=VALUE" (the property's own name, any case; the value as
// it stands) through the effect's IDispatch. An unknown property, a missing
// '=', or a refused value is a usage error naming the property, the value and
// what it accepts.
void applySet(EffectClient& effect, const std::string& assignment);

}  // namespace vorna::host

// vorna render: runs one effect over every frame of a video, a picture or an
// image sequence, and encodes the result as the output name implies.
//
// The effect's properties are set before the first frame: the property bag
// first, then each --set in order. Frame i of N gets Progress i / (N - 1)
// (0 when N is 1); frames are rendered in order on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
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

struct RenderSummary {
  int64_t frames = 0;
  int width = 0;
  int height = 0;
  double seconds = 0;  // wall time of decoding, rendering and encoding
};

// Renders every frame of input through the effect (its properties already
// set) into output. Throws CommandError: exit 1 for unreadable input,
// unwritable output or an effect failure on a frame (naming the frame and the
// status), exit 2 for an output name that implies no format or a single
// picture for an input of several frames. A failure leaves no output.
RenderSummary renderFrames(effects::FrameEffect& effect, const std::string& input, const std::string& output,
                           bool quiet);

struct RenderOptions {
  std::string input;
  std::string output;
  std::string effect;  // alias or ProgID
  std::string bagPath;
  std::vector<std::string> sets;
  bool quiet = false;
};

// The whole command: finds and creates the effect, applies the bag and the
// --set values (all before the input is opened), renders, and prints the
// summary line to out.
RenderSummary runRender(const RenderOptions& options, std::FILE* out);

// Prints every effect of the catalogue with its properties: name, type,
// accepted values, persisted name, current (initial) value and help.
void listEffects(std::FILE* out);

}  // namespace vorna::host

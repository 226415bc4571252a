// vorna render: runs one effect over every frame of a video, a picture or an
// image sequence, and encodes the result as the output name implies.
//
// The effect's properties are set before the first frame: the property bag
// first, then each --set in order. Frame i of N gets Progress i / (N - 1)
// (0 when N is 1); frames are rendered in order on one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/bag.h"
#include "host/effect_client.h"
#include "host/effect_list.h"
#include "host/media/frame_writer.h"

namespace vorna::host {

struct RenderSummary {
  int64_t frames = 0;
  int width = 0;
  int height = 0;
  double seconds = 0;  // wall time of decoding, rendering and encoding
};

// Renders every frame of input through the effect object (its properties
// already set) into output: for each frame Setup binds the frames, Progress is
// put through IDXEffect and Execute renders. Throws CommandError: exit 1 for unreadable input,
// unwritable output or an effect failure on a frame (naming the frame and the
// status), exit 2 for an output name that implies no format or a single
// picture for an input of several frames. A failure leaves no output.
// How the media are read and written; the defaults read the whole input and
// write the output with the default encoder.
struct RenderMedia {
  std::optional<int64_t> startNumber;  // a sequence's first number (default: its lowest)
  double start = 0;                    // seconds from the input's start
  double length = -1;                  // seconds; negative: to the end
  media::VideoEncoding encoding;
  bool noOverwrite = false;  // refuse an output that exists
};

RenderSummary renderFrames(EffectClient& effect, const std::string& input, const std::string& output, bool quiet,
                           const RenderMedia& media = {});

struct RenderOptions {
  std::string input;
  std::string output;
  std::string effect;  // alias or ProgID
  std::string bagPath;
  std::vector<std::string> sets;
  bool quiet = false;
  RenderMedia media;
};

// The whole command: creates the effect through the registry (com::registryPath(),
// which --registry sets), loads the bag and applies the --set values (all
// before the input is opened), renders, and prints the summary line to out.
// An effect that is no alias and no registered class is a usage error; an
// alias whose module is not registered is exit 1, naming the command that
// registers it.
RenderSummary runRender(const RenderOptions& options, std::FILE* out);

// Creates the effect NAME (an alias or a ProgID) through the registry file.
// Throws CommandError: for an alias whose module is not registered, the
// command that registers it (exit 1); for a name nothing is registered as,
// under WHAT, the nearest alias and the known ones (exit 2).
void createEffect(EffectClient& effect, const std::string& name, const std::string& registry, const std::string& what);

}  // namespace vorna::host

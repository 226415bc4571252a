// vorna edit MUSIC CLIP... -o OUT.mp4: a music video cut to the beat from the
// analysers' descriptors. See README.md ("vorna edit") for the options, the
// plan schema, the cache rule and the defaults.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/cli.h"

namespace vorna::host::edit {

struct EditOptions {
  std::string music;
  std::vector<std::string> clips;
  std::string output;
  std::string planPath;   // --plan
  std::string shotsPath;  // --shots: the plan as an EDL (.edl) or OpenTimelineIO (.otio) file
  bool dryRun = false;
  uint64_t seed = 1;
  std::string size;  // --size WxH; empty: the most common clip size
  std::string fps;   // --fps R (25, 29.97, 30000/1001); empty: the first clip's
  double duration = 0;
  int minBeats = 2;
  int maxBeats = 8;
  std::string cacheDir;
  std::string look;
  std::vector<std::string> sets;
  bool beatFlash = false;
  std::string caption;
  std::string program = "/proc/self/exe";  // the vorna that analyses music
  bool quiet = false;
};

struct EditSummary {
  int segments = 0;
  int analysed = 0;
  int reused = 0;
  int64_t frames = 0;
  double renderSeconds = 0;
};

// The whole command. Prints a summary to out and warnings to stderr; throws
// CommandError (exit 1 failures, exit 2 usage errors).
EditSummary runEdit(const EditOptions& options, std::FILE* out);

}  // namespace vorna::host::edit

namespace vorna::host {
void addEditCommand(CLI::App& app, GlobalOptions& options);
}

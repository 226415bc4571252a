// Brings the descriptors of an edit's sources up to date and reads them.
//
// The music is analysed by `vorna analyse music` in a process of its own (the
// program's own file), since its results depend on values the whole process
// shares: a fresh process gives exactly what that command gives. The clips
// are analysed at the same time on threads of this process, one per core
// (the video analysis shares nothing between objects). Descriptors that are
// still good are reused (desc_cache.h).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/edit/edit_types.h"

namespace vorna::host::edit {

struct AnalysisOptions {
  std::string cacheDir;                    // --cache DIR; empty: the user's cache folder
  std::string program = "/proc/self/exe";  // the vorna program that analyses music
  unsigned threads = 0;                    // clip analyses at once; 0 = the machine's cores
  bool quiet = false;                      // no progress display
};

struct AnalysedSources {
  MusicInfo music;
  std::vector<ClipInfo> clips;  // in the order given, with their picture sizes
  int analysed = 0;             // sources analysed now
  int reused = 0;               // sources whose descriptor was reused
};

// Throws CommandError (exit 1) naming the file that could not be analysed.
AnalysedSources analyseSources(const std::string& music, const std::vector<std::string>& clips,
                               const AnalysisOptions& options);

// Analyses one clip into a descriptor (no output but the file); gives the
// picture size. Throws CommandError.
void analyseClip(const std::string& source, const std::string& descriptor, int* width, int* height);

}  // namespace vorna::host::edit

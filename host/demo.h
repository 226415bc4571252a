// vorna demo: each subsystem contributes one step that makes its own input
// in memory (no input files), runs, and prints what it produced.
#pragma once

#include <string>
#include <vector>

#include "host/cli.h"

namespace vorna::host {

// The video analysis demo's clip, written beside its descriptor.
inline constexpr const char* kDemoVideoClip = "demo-video-clip.mp4";

struct DemoContext {
  std::string outDir;  // where the demo's files go
  bool quiet = false;
};

// The descriptor container: writes a small descriptor and inspects it.
// Writes 16-bit mono PCM samples as a WAV file (the demos' music and sound).
void writeMonoWav(const std::string& path, int sampleRate, const std::vector<int16_t>& samples);

void demoDescriptor(const DemoContext& ctx);
// The effects: renders looks of each built-in effect over a generated clip.
void demoRender(const DemoContext& ctx);
// Music analysis: synthesises drum and bass, analyses it, prints the summary.
void demoMusic(const DemoContext& ctx);
// The video analysis: a clip made in memory with two hard cuts.
void demoVideo(const DemoContext& ctx);
// The last step: a report of what the demo made (plots, a contact sheet of the
// video demo's shots, looks side by side) in OUTDIR/report/index.html.
void demoReport(const DemoContext& ctx);

}  // namespace vorna::host

// vorna analyse music|video INPUT -o OUTPUT, and vorna analyse INPUT [-o OUTPUT]
// which picks video when INPUT has a real video stream, else music.
#include <CLI/CLI.hpp>

#include "host/analyse.h"
#include "host/cli.h"
#include "host/media/probe.h"

namespace vorna::host {

void addAnalyseCommand(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("analyse", "Analyse a media file into a descriptor file");
  cmd->alias("analyze");
  // Both kinds parse into this one shared object; the callbacks hold it, so it outlives this
  // function.
  auto opts = std::make_shared<AnalyseOptions>();

  auto* music = cmd->add_subcommand("music", "Music analysis of INPUT's audio");
  music->add_option("INPUT", opts->input, "Audio or video file")->required();
  music->add_option("-o,--output", opts->output, "Descriptor file to write")->required();
  // At least one frame and at most 16777216 (1 << 24) per buffer.
  music->add_option("--buffer-frames", opts->bufferFrames, "Audio frames per buffer (default: sample rate / 10)")
      ->check(CLI::Range(1, 1 << 24));
  music->callback([opts, &global] {
    opts->quiet = global.quiet;
    analyseMusic(*opts);
  });

  auto* video = cmd->add_subcommand("video", "Video analysis of INPUT's video");
  video->add_option("INPUT", opts->input, "Video file")->required();
  video->add_option("-o,--output", opts->output, "Descriptor file to write")->required();
  video->add_option("--shots", opts->shots, "Also write the shot list: SHOTS.edl (CMX 3600) or SHOTS.otio");
  video->callback([opts, &global] {
    opts->quiet = global.quiet;
    analyseVideo(*opts);
  });

  // Without a kind: INPUT decides.
  auto autoInput = std::make_shared<std::string>();
  // Top-level INPUT and -o are optional, so a bare "analyse INPUT" parses; require_subcommand(0,
  // 1) lets at most one kind be named.
  auto autoOutput = std::make_shared<std::string>();
  cmd->add_option("INPUT", *autoInput, "Media file (video analysis when it has a video stream, else music)");
  cmd->add_option("-o,--output", *autoOutput, "Descriptor file to write (default: INPUT.desc)");
  cmd->require_subcommand(0, 1);
  cmd->callback([cmd, autoInput, autoOutput, &global] {
    // When a kind was named, its own callback does the work, so this one must not analyse again.
    if (!cmd->get_subcommands().empty()) return;
    // Reached only with no kind named, so a missing INPUT is reported here rather than by CLI11.
    if (autoInput->empty()) throw CommandError("analyse", "an INPUT file is required", kExitUsage);
    AnalyseOptions o;
    o.input = *autoInput;
    // The default output sits beside the input: clip.mp4 gives clip.mp4.desc.
    o.output = autoOutput->empty() ? *autoInput + ".desc" : *autoOutput;
    o.quiet = global.quiet;
    media::MediaSummary summary = media::probeMedia(o.input);
    // A file with both streams gets video analysis; audio alone gets music.
    if (summary.hasVideo) {
      analyseVideo(o);
    } else if (summary.hasAudio) {
      analyseMusic(o);
    } else {
      throw CommandError(o.input, "has neither an audio nor a video stream");
    }
  });
}

}  // namespace vorna::host

// vorna render INPUT -o OUTPUT --effect NAME [--bag FILE] [--set PROPERTY=VALUE]...
//   [--start S] [--length S] [--start-number N] [--codec C] [--crf N] [--preset P] [--no-overwrite]
// vorna render --list-effects
#include <CLI/CLI.hpp>
#include <cstdio>

#include "host/cli.h"
#include "host/cli_checks.h"
#include "host/render.h"

namespace vorna::host {

void addRenderCommand(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("render", "Run a video effect over every frame of a video, picture or sequence");
  // Options live in shared_ptrs because CLI11 writes into them while parsing, after this function
  // has returned; the callback keeps them alive.
  auto opts = std::make_shared<RenderOptions>();
  auto list = std::make_shared<bool>(false);
  // Neither INPUT nor --output is marked required, so render --list-effects parses without them.
  cmd->add_option("INPUT", opts->input, "Video file, picture, or sequence pattern such as in_%04d.png");
  cmd->add_option("-o,--output", opts->output,
                  "Output: .mp4/.mkv/.mov video (input audio copied), .png picture, or pattern such as out_%04d.png");
  cmd->add_option("--effect", opts->effect, "Effect alias (see --list-effects) or ProgID");
  cmd->add_option("--bag", opts->bagPath, "Property bag: lines 'Persisted Name = value', applied first");
  // Each --set occurrence takes exactly one PROPERTY=VALUE, and TakeAll keeps every occurrence in
  // command-line order, the order in which they are applied.
  cmd->add_option("--set", opts->sets, "PROPERTY=VALUE, applied in order after the bag (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_option("--start-number", opts->media.startNumber,
                  "First file of an input sequence (default: the lowest number in its folder)")
      ->check(notNegative());
  cmd->add_option("--start", opts->media.start, "Render from this many seconds into the input")->check(notNegative());
  cmd->add_option("--length", opts->media.length, "Render this many seconds (default: to the end)")->check(aboveZero());
  cmd->add_option("--codec", opts->media.encoding.codec, "Video codec: h264 (default), h265, vp9 or prores");
  // CLI::Range is inclusive, so both 0 and 63 are accepted whatever the codec.
  cmd->add_option("--crf", opts->media.encoding.crf,
                  "Video quality, lower is better (default: h264 20, h265 24, vp9 31)")
      ->check(CLI::Range(0, 63));
  cmd->add_option("--preset", opts->media.encoding.preset, "Encoder speed preset for h264 and h265 (default: medium)");
  cmd->add_flag("--no-overwrite", opts->media.noOverwrite, "Refuse to replace an existing output");
  cmd->add_flag("--list-effects", *list, "List the effects with their properties and exit");
  // global is captured by reference, so the GlobalOptions must outlive parsing; its quiet flag is
  // read when the callback runs, after all options are parsed.
  cmd->callback([opts, list, &global] {
    // With --list-effects every other option is ignored and nothing is rendered.
    if (*list) {
      listEffects(stdout);
      return;
    }
    opts->quiet = global.quiet;
    runRender(*opts, stdout);
  });
}

}  // namespace vorna::host

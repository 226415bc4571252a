// vorna edit MUSIC CLIP... -o OUT.mp4 [--plan PLAN.json] [--dry-run] ...
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/rational.h>
}

#include "host/cli_checks.h"
#include "host/edit/analysis_runner.h"
#include "host/edit/edit.h"
#include "host/edit/edit_effects.h"
#include "host/edit/edit_render.h"
#include "host/edit/plan_json.h"
#include "host/edit/plan_shots.h"
#include "host/edit/planner.h"
#include "host/interrupt.h"
#include "host/shots_export.h"

namespace vorna::host::edit {

namespace {

// The trailing %c makes extra text a fourth conversion, so "1280x720" passes while "1280x720p" and
// "1280*720" fail; each side must be 2 to 8192.
void parseSize(const std::string& text, int* width, int* height) {
  int w = 0, h = 0;
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 2 || h < 2 ||
      w > 8192 || h > 8192) {
    throw CommandError("--size " + text, "expected WIDTHxHEIGHT, each 2 to 8192", kExitUsage);
  }
  *width = w;
  *height = h;
}

// "30000/1001" takes the slash form; anything else must be one whole finite positive decimal. The
// 1 to 240 check runs on the result, so "0", "-5", "300", "abc" and "25/0" fail with a usage
// error.
AVRational parseRate(const std::string& text) {
  int num = 0, den = 0;
  char slash = 0, extra = 0;
  AVRational r{0, 1};
  if (std::sscanf(text.c_str(), "%d%c%d%c", &num, &slash, &den, &extra) == 3 && slash == '/') {
    r = AVRational{num, den};
  } else {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // A decimal stands for the exact rate it rounds (29.97: 30000/1001).
    if (end && *end == '\0' && end != text.c_str() && std::isfinite(v) && v > 0) r = av_d2q(snappedRate(v), 1001000);
  }
  if (r.num <= 0 || r.den <= 0 || av_q2d(r) < 1 || av_q2d(r) > 240) {
    throw CommandError("--fps " + text, "expected a frame rate from 1 to 240 (25, 29.97 or 30000/1001)", kExitUsage);
  }
  return r;
}

// The size most clips have (the first clip's among equals).
void commonSize(const std::vector<ClipInfo>& clips, const Plan& plan, int* width, int* height) {
  // Clips named at the start of a plan warning ("PATH:") and clips of unknown size are skipped; a
  // size replaces the best only with a strictly higher count, and with no usable clip the result
  // is 0 x 0.
  std::map<std::pair<int, int>, int> counts;
  std::pair<int, int> best{0, 0};
  int bestCount = 0;
  for (const auto& c : clips) {
    bool skipped = false;
    for (const auto& w : plan.warnings) skipped = skipped || w.rfind(c.path + ":", 0) == 0;
    if (skipped || c.width <= 0) continue;
    const int n = ++counts[{c.width, c.height}];
    if (n > bestCount) bestCount = n, best = {c.width, c.height};
  }
  *width = best.first;
  *height = best.second;
}

}  // namespace

// Every option is checked before any analysis, so usage errors cost nothing; then it analyses,
// plans, writes the plan and shot list, prints a summary and renders unless --dry-run.
EditSummary runEdit(const EditOptions& o, std::FILE* out) {
  if (o.music.empty()) throw CommandError("edit", "a MUSIC file is required", kExitUsage);
  if (o.clips.empty()) throw CommandError("edit", "at least one CLIP is required", kExitUsage);
  if (o.output.empty() && !o.dryRun) throw CommandError("edit", "an output is required (-o OUT.mp4)", kExitUsage);
  if (o.minBeats < 1) throw CommandError("--min-beats", "must be at least 1", kExitUsage);
  if (o.maxBeats < o.minBeats) throw CommandError("--max-beats", "must not be below --min-beats", kExitUsage);
  // Written as !(>= 0) so NaN is rejected too.
  if (!(o.duration >= 0)) throw CommandError("--duration", "must not be negative", kExitUsage);
  if (!o.shotsPath.empty()) checkShotListName(o.shotsPath);
  int width = 0, height = 0;
  if (!o.size.empty()) parseSize(o.size, &width, &height);
  AVRational rate{0, 1};
  if (!o.fps.empty()) rate = parseRate(o.fps);
  if (!o.look.empty() && !lookNumber(o.look)) {
    throw CommandError("--look " + o.look, "unknown look; known: " + lookNames() + ", or 0 to 16", kExitUsage);
  }
  if (!o.dryRun) {
    // The container is guessed from the name and must have both a default video and audio codec
    // and be a real file, so an audio-only container fails.
    const AVOutputFormat* format = av_guess_format(nullptr, o.output.c_str(), nullptr);
    if (!format || format->video_codec == AV_CODEC_ID_NONE || format->audio_codec == AV_CODEC_ID_NONE ||
        (format->flags & AVFMT_NOFILE)) {
      throw CommandError(o.output, "name a video file with sound (.mp4, .mkv, .mov)", kExitUsage);
    }
  }

  // The guard covers analysis and rendering; analyseSources polls interruptSignal.
  InterruptGuard guard;
  AnalysisOptions ao;
  ao.cacheDir = o.cacheDir;
  ao.program = o.program;
  ao.quiet = o.quiet;
  const AnalysedSources sources = analyseSources(o.music, o.clips, ao);

  PlanOptions po;
  po.seed = o.seed;
  po.minBeats = o.minBeats;
  po.maxBeats = o.maxBeats;
  po.duration = o.duration;
  // A duration past the music only warns.
  if (o.duration > sources.music.duration) {
    std::fprintf(stderr, "vorna: warning: --duration %.2f s is longer than the music (%.2f s); the edit ends with it\n",
                 o.duration, sources.music.duration);
  }
  Plan plan;
  try {
    plan = makePlan(sources.music, sources.clips, po);
  } catch (const PlanError& e) {
    // The plan's message needs no file name, hence the empty first argument.
    throw CommandError("", e.what());
  }
  for (const auto& w : plan.warnings) std::fprintf(stderr, "vorna: warning: %s\n", w.c_str());
  if (!o.planPath.empty()) writePlan(plan, o.planPath);
  // Without --fps the first clip's rate is used, or 25 when it is unknown.
  if (rate.num == 0) {
    const double fps = sources.clips.front().fps;
    // The descriptor keeps 1e7 / (100 ns per frame): 30 fps reads 30.00003.
    rate = fps > 0 ? av_d2q(snappedRate(fps), 1001000) : AVRational{25, 1};
  }
  if (!o.shotsPath.empty())
    writeShotList(o.shotsPath, planShots(plan, snappedRate(av_q2d(rate))), o.dryRun ? o.music : o.output);

  EditSummary summary;
  summary.segments = static_cast<int>(plan.segments.size());
  summary.analysed = sources.analysed;
  summary.reused = sources.reused;
  std::fprintf(out,
               "planned %d segments over %.2f s at %.0f bpm from %zu clips (descriptors: %d analysed, %d reused)%s%s\n",
               summary.segments, plan.duration, plan.tempo, sources.clips.size() - plan.warnings.size(),
               summary.analysed, summary.reused, o.planPath.empty() ? "" : ": ", o.planPath.c_str());
  std::fflush(out);
  if (o.dryRun) return summary;

  RenderSettings rs;
  // Used only without --size; an explicit size wins.
  if (width == 0) commonSize(sources.clips, plan, &width, &height);
  if (width <= 0) throw CommandError(o.output, "no clip size is known; give --size WxH");
  rs.width = width;
  rs.height = height;
  rs.rateNum = rate.num;
  rs.rateDen = rate.den;
  rs.effects.look = o.look;
  rs.effects.sets = o.sets;
  rs.effects.beatFlash = o.beatFlash;
  rs.effects.caption = o.caption;
  rs.effects.frameHeight = height;
  rs.quiet = o.quiet;
  const RenderStats stats = renderPlan(plan, sources.music, sources.clips, rs, o.output);
  summary.frames = stats.frames;
  summary.renderSeconds = stats.seconds;
  // E.g. 750 frames at 30000/1001 give 750 * 1001 / 30000 = 25.025 s.
  const double seconds = static_cast<double>(stats.frames) * rate.den / rate.num;
  std::fprintf(out, "rendered %lld frames (%.2f s) of %dx%d at %g fps in %.2f s (%.1fx real time): %s\n",
               static_cast<long long>(stats.frames), seconds, width, height, av_q2d(rate), stats.seconds,
               stats.seconds > 0 ? seconds / stats.seconds : 0.0, o.output.c_str());
  std::fflush(out);
  return summary;
}

}  // namespace vorna::host::edit

namespace vorna::host {

// The options live in a shared EditOptions captured by the callback, since parsing fills them and
// runs the callback after this function has returned.
void addEditCommand(CLI::App& app, GlobalOptions& global) {
  auto* cmd = app.add_subcommand("edit", "Cut a music video to the beat from a piece of music and video clips");
  auto o = std::make_shared<edit::EditOptions>();
  // The seed is read as a signed value so notNegative can reject negatives before the cast to
  // uint64_t.
  auto seed = std::make_shared<int64_t>(1);
  cmd->add_option("MUSIC", o->music, "The music (any audio or video file with sound)")->required();
  cmd->add_option("CLIP", o->clips, "Video clips to cut from")->required();
  cmd->add_option("-o,--output", o->output, "The edit: .mp4, .mkv or .mov");
  cmd->add_option("--plan", o->planPath, "Write the plan as JSON to this file");
  cmd->add_option("--shots", o->shotsPath, "Write the plan as a shot list: .edl (CMX 3600) or .otio (OpenTimelineIO)");
  cmd->add_flag("--dry-run", o->dryRun, "Stop after the plan");
  cmd->add_option("--seed", *seed, "Seed of the plan's choices (default 1)")->check(notNegative());
  cmd->add_option("--size", o->size, "Output size WxH (default: the most common clip size)");
  cmd->add_option("--fps", o->fps, "Output frame rate: 25, 29.97, 30000/1001 (default: the first clip's)");
  cmd->add_option("--duration", o->duration, "Length of the edit in seconds (default: the music's)")
      ->check(notNegative());
  cmd->add_option("--min-beats", o->minBeats, "Shortest segment in beats (default 2)")->check(CLI::Range(1, 256));
  cmd->add_option("--max-beats", o->maxBeats, "Longest segment in beats (default 8)")->check(CLI::Range(1, 256));
  cmd->add_option("--cache", o->cacheDir,
                  "Folder for descriptors of sources whose folder cannot be written "
                  "(default $XDG_CACHE_HOME/vorna or ~/.cache/vorna)");
  cmd->add_option("--look", o->look, "A film look over the whole edit: its label (\"Old Movie\") or EffectType number");
  // Every --set is kept, in the order given.
  cmd->add_option("--set", o->sets, "PROPERTY=VALUE for the look, in order (repeatable)")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  cmd->add_flag("--beat-flash", o->beatFlash, "Flash on the strongest beats");
  cmd->add_option("--caption", o->caption, "Caption over the first segment, fading in and out");
  // global is read at callback time, after all options, including the global ones, are parsed.
  cmd->callback([o, seed, &global] {
    o->seed = static_cast<uint64_t>(*seed);
    o->quiet = global.quiet;
    edit::runEdit(*o, stdout);
  });
}

}  // namespace vorna::host

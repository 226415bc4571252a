/*
 * Turns a Plan into JSON text and writes that text to a file. The text has a format tag, version
 * 1, the plan's settings and warnings, and one object per segment with its position as index and
 * its scores nested. Writing goes through fs::SafeOutputFile in three steps: open, write to
 * writePath(), then commit.
 */
#include "host/edit/plan_json.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/cli.h"
#include "platform/fs/files.h"

namespace vorna::host::edit {

std::string planJson(const Plan& plan) {
  using nlohmann::json;
  json j;
  j["format"] = "vorna-edit-plan";
  j["version"] = 1;
  j["music"] = plan.music;
  j["duration"] = plan.duration;
  j["tempo"] = plan.tempo;
  j["beatSeconds"] = plan.beatSeconds;
  j["minBeats"] = plan.minBeats;
  j["maxBeats"] = plan.maxBeats;
  j["seed"] = plan.seed;
  j["warnings"] = plan.warnings;
  json segments = json::array();
  for (size_t i = 0; i < plan.segments.size(); ++i) {
    const Segment& s = plan.segments[i];
    json seg;
    seg["index"] = i;
    seg["start"] = s.start;
    seg["end"] = s.end;
    // A negative beatIndex is written as null. The first segment always has one, because the
    // planner's startBeat starts at -1.
    seg["beatIndex"] = s.beatIndex >= 0 ? json(s.beatIndex) : json(nullptr);
    seg["beatStrength"] = s.beatStrength;
    seg["source"] = s.source;
    seg["clip"] = s.clip;
    seg["shot"] = s.shot;
    seg["sourceIn"] = s.sourceIn;
    seg["sourceOut"] = s.sourceOut;
    seg["scores"] = {{"quality", s.scores.quality},   {"activity", s.scores.activity},
                     {"loudness", s.scores.loudness}, {"activityMatch", s.scores.activityMatch},
                     {"skin", s.scores.skin},         {"colourDistance", s.scores.colourDistance},
                     {"jitter", s.scores.jitter},     {"total", s.scores.total}};
    segments.push_back(std::move(seg));
  }
  j["segments"] = std::move(segments);
  // Each level is indented by two spaces, and a final newline is added.
  return j.dump(2) + "\n";
}

void writePlan(const Plan& plan, const std::string& path) {
  // The text is built before anything is opened, so a failure while building it leaves no file
  // behind.
  const std::string text = planJson(plan);
  fs::SafeOutputFile file;
  if (!file.open(path)) throw CommandError(path, file.error());
  {
    std::ofstream out(file.writePath(), std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is closed before it is checked, so a failure while flushing also counts as a
    // write error. This happens before commit() runs.
    out.close();
    if (!out) throw CommandError(path, "cannot write the plan");
  }
  if (!file.commit()) throw CommandError(path, file.error());
}

}  // namespace vorna::host::edit

/*
 * Turns a descriptor's cut times into a list of frame ranges and writes that list as a CMX 3600
 * EDL or an OpenTimelineIO JSON timeline. shotsFromCutTimes snaps the rate with snappedRate and
 * rounds each time to a frame. edlText derives a timecode format from the list's rate and prints
 * one event per shot. otioText lays the shots on one track, with gaps where the record positions
 * leave holes. writeShotList checks the extension before building any text, then picks the writer
 * by that same lowercased extension.
 */
#include "host/shots_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "host/cli.h"
#include "host/output_file.h"

namespace vorna::host {

namespace {

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Going through unsigned char keeps std::tolower defined for bytes above 127, which a plain char
  // would pass as negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// file:// URL of a path, absolute, with bytes outside the unreserved set escaped.
std::string fileUrl(const std::string& path) {
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  // When the path cannot be made absolute, the URL is built from the path as given, so it may then
  // be relative.
  if (ec) absolute = path;
  std::string url = "file://";
  for (unsigned char c : absolute) {
    // Each byte is tested on its own, so a multi-byte UTF-8 character becomes several escapes and
    // a space becomes %20.
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += static_cast<char>(c);
    } else {
      char buf[4];
      // Four bytes hold '%', two hex digits and the terminator.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      url += buf;
    }
  }
  return url;
}

nlohmann::json rationalTime(double value, double rate) {
  return {{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", rate}, {"value", value}};
}

nlohmann::json timeRange(int64_t start, int64_t duration, double rate) {
  return {{"OTIO_SCHEMA", "TimeRange.1"},
          {"start_time", rationalTime(static_cast<double>(start), rate)},
          {"duration", rationalTime(static_cast<double>(duration), rate)}};
}

}  // namespace

double snappedRate(double fps) {
  if (!(fps > 0) || !std::isfinite(fps)) return 25;
  const double whole = std::round(fps);
  if (std::abs(fps - whole) <= fps * 1e-4) return whole;
  const double ntscBase = std::round(fps * 1.001);
  const double ntsc = ntscBase * 1000.0 / 1001.0;
  if (std::abs(fps - ntsc) <= fps * 1e-4) return ntsc;
  return fps;
}

TimecodeFormat timecodeFormatFor(double rate) {
  TimecodeFormat f;
  // The max keeps the base at least 1, so timecode never divides by zero: a rate of 0.3 rounds to
  // 0 and becomes 1.
  f.base = std::max(1, static_cast<int>(std::lround(rate)));
  // The test is exact to 1e-6, so it matches the value snappedRate produces but not a raw 29.97.
  // 23.976 (base 24) counts as NTSC here, yet only bases 30 and 60 get drop-frame labels.
  const bool ntsc = std::abs(rate - f.base * 1000.0 / 1001.0) < 1e-6 && rate != f.base;
  f.dropFrame = ntsc && (f.base == 30 || f.base == 60);
  return f;
}

std::string timecode(int64_t frame, TimecodeFormat format) {
  // Negative frame indexes print as 00:00:00:00.
  frame = std::max<int64_t>(frame, 0);
  const int64_t base = format.base;
  if (format.dropFrame) {
    // Labels skipped: `drop` at the start of each minute but every tenth.
    const int64_t drop = base / 15;  // 2 at 29.97, 4 at 59.94
    const int64_t perMinute = base * 60 - drop;
    const int64_t perTenMinutes = base * 600 - 9 * drop;
    // A count of real frames is turned into a label count by adding the skipped labels back. At
    // 29.97 (drop 2, 1798 per minute, 17982 per ten minutes), frame 1800 gives rest 1800. That
    // adds 2, giving label 1802, which prints 00:01:00;02. Frame 17982 adds 18 and prints
    // 00:10:00;00.
    const int64_t tens = frame / perTenMinutes;
    const int64_t rest = frame % perTenMinutes;
    frame += 9 * drop * tens;
    if (rest > drop) frame += drop * ((rest - drop) / perMinute);
  }
  const int64_t ff = frame % base;
  const int64_t seconds = frame / base;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>((seconds / 3600) % 24),
                static_cast<long long>((seconds / 60) % 60), static_cast<long long>(seconds % 60),
                format.dropFrame ? ';' : ':', static_cast<long long>(ff));
  return buf;
}

// Input order does not matter because the frames are sorted. Duplicate frames yield zero-length
// spans, which the next > frames[i] test skips. At rate 25, times {0, 2, 4.96} give frames {0, 50,
// 124}, an end of 125, and shots [0, 50) and [50, 125).
ShotList shotsFromCutTimes(float fps, const std::vector<float>& cutTimes) {
  ShotList list;
  list.rate = snappedRate(fps);
  std::vector<int64_t> frames;
  for (float t : cutTimes) {
    if (!std::isfinite(t) || t < 0) continue;
    const double f = std::round(static_cast<double>(t) * list.rate);
    // Skipping frames above 1e12 keeps the int64_t conversion in range.
    if (f > 1e12) continue;
    frames.push_back(static_cast<int64_t>(f));
  }
  if (frames.empty()) return list;
  std::sort(frames.begin(), frames.end());
  // The starts are every entry but the last (the last frame), the end is
  // after the last frame; a one-entry list is a one-frame clip.
  const int64_t end = frames.back() + 1;
  if (frames.size() > 1) frames.pop_back();
  for (size_t i = 0; i < frames.size(); ++i) {
    const int64_t next = i + 1 < frames.size() ? frames[i + 1] : end;
    if (next > frames[i]) {
      Shot shot;
      shot.firstFrame = frames[i];
      shot.frameCount = next - frames[i];
      list.shots.push_back(shot);
    }
  }
  return list;
}

std::string edlText(const ShotList& list, const std::string& sourceMedia) {
  const TimecodeFormat format = timecodeFormatFor(list.rate);
  // The title is cut to the first 70 bytes of the file name.
  std::string text = "TITLE: " + fileName(sourceMedia).substr(0, 70) + "\n";
  text += format.dropFrame ? "FCM: DROP FRAME\n" : "FCM: NON-DROP FRAME\n";
  int event = 0;
  for (const Shot& shot : list.shots) {
    ++event;
    // Out points are exclusive: a shot at frame 50 with 75 frames at 25 fps runs 00:00:02:00 to
    // 00:00:05:00.
    const std::string in = timecode(shot.firstFrame, format);
    const std::string out = timecode(shot.firstFrame + shot.frameCount, format);
    // Record timecodes come from recordStart, so a one-clip list records each shot at its own
    // source position.
    const std::string recordIn = timecode(shot.recordStart(), format);
    const std::string recordOut = timecode(shot.recordStart() + shot.frameCount, format);
    char line[160];
    // The fields are the three-digit event number (more digits past 999), the reel padded to eight
    // columns, V for video and C for a cut.
    std::snprintf(line, sizeof line, "\n%03d  %-8s V     C        %s %s %s %s\n", event, "AX", in.c_str(), out.c_str(),
                  recordIn.c_str(), recordOut.c_str());
    text += line;
    // A shot with no source of its own names the list's media.
    text += "* FROM CLIP NAME: " + fileName(shot.source.empty() ? sourceMedia : shot.source) + "\n";
  }
  return text;
}

std::string otioText(const ShotList& list, const std::string& sourceMedia) {
  using nlohmann::json;
  const std::string clip = fileName(sourceMedia);
  json clips = json::array();
  int number = 0;
  // A Track plays its children end to end, so time on the timeline is tracked to know when a Gap
  // is needed. A shot starting before `at` gets no gap and simply follows the previous one.
  int64_t at = 0;  // where the track has reached, in frames
  for (const Shot& shot : list.shots) {
    ++number;
    // A gap where the shot starts later on the timeline than the last one ended.
    if (shot.recordStart() > at) {
      // For example, one shot ending at record frame 50 and the next starting at 60 give a
      // 10-frame gap.
      clips.push_back({{"OTIO_SCHEMA", "Gap.1"},
                       {"name", ""},
                       {"metadata", json::object()},
                       {"source_range", timeRange(0, shot.recordStart() - at, list.rate)},
                       {"effects", json::array()},
                       {"markers", json::array()},
                       {"enabled", true}});
    }
    at = shot.recordStart() + shot.frameCount;
    const std::string& media = shot.source.empty() ? sourceMedia : shot.source;
    // One clip's own length is known; an edit's pieces come from clips whose length this list does not hold.
    const json available = shot.source.empty() ? timeRange(0, list.totalFrames(), list.rate) : json(nullptr);
    clips.push_back({{"OTIO_SCHEMA", "Clip.1"},
                     {"name", "shot " + std::to_string(number)},
                     {"metadata", json::object()},
                     {"source_range", timeRange(shot.firstFrame, shot.frameCount, list.rate)},
                     {"effects", json::array()},
                     {"markers", json::array()},
                     {"enabled", true},
                     {"media_reference",
                      {{"OTIO_SCHEMA", "ExternalReference.1"},
                       {"name", fileName(media)},
                       {"metadata", json::object()},
                       {"target_url", fileUrl(media)},
                       {"available_range", available}}}});
  }
  json track = {{"OTIO_SCHEMA", "Track.1"},   {"name", "shots"},         {"kind", "Video"},
                {"metadata", json::object()}, {"source_range", nullptr}, {"effects", json::array()},
                {"markers", json::array()},   {"enabled", true},         {"children", std::move(clips)}};
  json stack = {{"OTIO_SCHEMA", "Stack.1"},
                {"name", "tracks"},
                {"metadata", json::object()},
                {"source_range", nullptr},
                {"effects", json::array()},
                {"markers", json::array()},
                {"enabled", true},
                {"children", json::array({std::move(track)})}};
  json timeline = {{"OTIO_SCHEMA", "Timeline.1"},
                   {"name", clip},
                   {"metadata", {{"vorna", {{"source", sourceMedia}, {"rate", list.rate}}}}},
                   {"global_start_time", nullptr},
                   {"tracks", std::move(stack)}};
  // The dump uses four-space indents and keeps non-ASCII characters unescaped. Invalid UTF-8 in
  // names becomes replacement characters instead of throwing.
  return timeline.dump(4, ' ', false, json::error_handler_t::replace) + "\n";
}

void checkShotListName(const std::string& path) {
  const std::string ext = lowerExtension(path);
  // The extension is compared lowercased, so ".EDL" and ".Otio" pass.
  if (ext != ".edl" && ext != ".otio") {
    throw CommandError(path, "a shot list is written as .edl (CMX 3600) or .otio (OpenTimelineIO)", kExitUsage);
  }
}

void writeShotList(const std::string& path, const ShotList& list, const std::string& sourceMedia) {
  checkShotListName(path);
  // Once checkShotListName has passed, any extension other than .edl can only be .otio.
  writeTextFile(path, lowerExtension(path) == ".edl" ? edlText(list, sourceMedia) : otioText(list, sourceMedia));
}

}  // namespace vorna::host

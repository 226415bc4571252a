/*
 * Turns a descriptor file into the MusicInfo or ClipInfo the planner uses. load reads the file and
 * checks its kind (1 for music, 0 for video). payload finds a named record and checks which type
 * its variant holds. The two readers then copy the records' values. Every failure becomes a
 * CommandError naming the descriptor's path.
 */
#include "host/edit/descriptors.h"

#include <variant>

#include "analysis/common/DescriptorReader.h"
#include "host/cli.h"

namespace vorna::host::edit {

namespace {

Descriptor load(const std::string& path, int kind) {
  Descriptor d;
  try {
    // Any exception from the reader is rethrown as a CommandError that names the descriptor's
    // path.
    d = readDescriptorFile(path);
  } catch (const std::exception& e) {
    throw CommandError(path, e.what());
  }
  if (d.kind != kind) {
    throw CommandError(path, kind == 1 ? "is not a music descriptor" : "is not a video descriptor");
  }
  return d;
}

// Records are searched in order, so when two share a name the first one is used.
const DescriptorRecord* find(const Descriptor& d, const char* name) {
  for (const auto& r : d.records)
    if (r.name == name) return &r;
  return nullptr;
}

template <class T>
const T& payload(const Descriptor& d, const std::string& path, const char* name) {
  const DescriptorRecord* r = find(d, name);
  if (!r) throw CommandError(path, std::string("has no \"") + name + "\" record");
  // get_if gives null when the variant holds another type, which is reported as a wrong type
  // rather than left to fail later.
  const T* value = std::get_if<T>(&r->payload);
  if (!value) throw CommandError(path, std::string("the \"") + name + "\" record has the wrong type");
  return *value;
}

}  // namespace

MusicInfo readMusicDescriptor(const std::string& descriptor, const std::string& source) {
  const Descriptor d = load(descriptor, 1);
  MusicInfo m;
  m.path = source;
  const auto& tempo = payload<std::vector<float>>(d, descriptor, "a2");
  // An empty tempo record leaves m.tempo at its default.
  if (!tempo.empty()) m.tempo = tempo[0];
  const auto& beats = payload<PairsPayload>(d, descriptor, "a3");
  if (beats.first.empty()) throw CommandError(descriptor, "the beat list has no end marker");
  // The last pair is the end marker: the music's length, not a beat.
  m.duration = beats.first.back();
  // For example, times {0.5, 1.0, 12.0} give a duration of 12 and two beats; a list holding only
  // the end marker gives no beats.
  for (size_t i = 0; i + 1 < beats.first.size(); ++i) m.beats.push_back({beats.first[i], beats.second[i]});
  const auto& levels = payload<PairsPayload>(d, descriptor, "a5");
  // The levels have no end marker, so every pair is copied.
  for (size_t i = 0; i < levels.first.size(); ++i) m.levels.push_back({levels.first[i], levels.second[i]});
  return m;
}

ClipInfo readClipDescriptor(const std::string& descriptor, const std::string& source) {
  const Descriptor d = load(descriptor, 0);
  ClipInfo c;
  c.path = source;
  const auto& fps = payload<std::vector<float>>(d, descriptor, "v2");
  if (!fps.empty()) c.fps = fps[0];
  for (float t : payload<std::vector<float>>(d, descriptor, "v3")) c.cutTimes.push_back(t);
  for (const auto& r : payload<std::vector<VideoTableRow>>(d, descriptor, "v4")) {
    ClipRow row;
    row.startTime = r.startTime;
    row.brightness = r.brightness;
    row.activity = r.activity;
    row.quality = r.quality;
    row.skin = r.skin;
    row.zoneColours = r.zoneColours;
    c.rows.push_back(row);
  }
  return c;
}

}  // namespace vorna::host::edit

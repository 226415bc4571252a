// The edit planner on descriptors made here: no media, no decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "host/edit/plan_shots.h"
#include "host/edit/planner.h"

namespace vorna::host::edit {
namespace {

// Music at `bpm` lasting `seconds`, a beat on every beat of the tempo (every
// fourth one strong, the first at `offset`), loud in its second half.
MusicInfo makeMusic(double bpm, double seconds, double offset = 0.25) {
  MusicInfo m;
  m.path = "music.wav";
  m.tempo = bpm;
  m.duration = seconds;
  const double beat = 60.0 / bpm;
  int i = 0;
  for (double t = offset; t < seconds - 0.01; t += beat, ++i) m.beats.push_back({t, i % 4 == 0 ? 0.7 : 0.2});
  for (int s = 0; s < static_cast<int>(seconds); ++s) m.levels.push_back({double(s), s < seconds / 2 ? 0.2 : 0.9});
  m.levels.push_back({seconds, 0.5});
  return m;
}

// A clip at 25 fps of `frames` frames with cuts at the given frames; every row
// alike unless a row function changes it.
ClipInfo makeClip(const std::string& path, int frames, std::vector<int> cutFrames, int shade = 100) {
  ClipInfo c;
  c.path = path;
  c.fps = 25;
  c.width = 320;
  c.height = 180;
  c.cutTimes.push_back(0.0);
  for (int f : cutFrames) c.cutTimes.push_back(f / 25.0);
  c.cutTimes.push_back((frames - 1) / 25.0);
  for (int r = 0; r * 12 + 12 <= frames; ++r) {
    ClipRow row;
    row.startTime = r * 12 / 25.0;
    row.quality = 0.5;
    row.activity = 0.3;
    row.zoneColours.fill(static_cast<int16_t>(shade));
    c.rows.push_back(row);
  }
  return c;
}

std::vector<ClipInfo> someClips() {
  return {makeClip("a.mp4", 250, {100}, 40), makeClip("b.mp4", 300, {75, 200}, 120), makeClip("c.mp4", 200, {}, 200),
          makeClip("d.mp4", 400, {150, 160, 300}, 90)};
}

// The checks every plan must pass.
void expectWellFormed(const Plan& plan, const MusicInfo& music, const std::vector<ClipInfo>& clips,
                      const PlanOptions& o) {
  ASSERT_FALSE(plan.segments.empty());
  const double fps = 25.0;
  const double beat = 60.0 / music.tempo;
  EXPECT_DOUBLE_EQ(plan.segments.front().start, 0.0);
  EXPECT_NEAR(plan.segments.back().end, o.duration > 0 ? o.duration : music.duration, 1e-9);
  for (size_t i = 0; i < plan.segments.size(); ++i) {
    const Segment& s = plan.segments[i];
    SCOPED_TRACE("segment " + std::to_string(i));
    if (i > 0) {
      EXPECT_DOUBLE_EQ(s.start, plan.segments[i - 1].end);
      // A cut sits on a beat (within half a frame), never on the end marker.
      ASSERT_GE(s.beatIndex, 0);
      ASSERT_LT(static_cast<size_t>(s.beatIndex), music.beats.size());
      EXPECT_NEAR(s.start, music.beats[static_cast<size_t>(s.beatIndex)].time, 0.5 / fps);
      EXPECT_LT(s.start, music.duration);
    }
    // The first segment runs from the music's start, which is no beat, to
    // the beat nearest its bounds: it may miss them by up to a beat.
    const double length = s.end - s.start;
    const double slack = i == 0 ? beat : 0.0;
    if (i + 1 < plan.segments.size()) {
      EXPECT_GE(length, (o.minBeats - kBeatTolerance) * beat - slack - 1e-9);
    }
    EXPECT_LE(length, (o.maxBeats + kBeatTolerance) * beat + slack + 1e-9);
    // The piece lies inside one shot of its clip, as long as the segment.
    const auto shots = shotsOf(clips[static_cast<size_t>(s.clip)]);
    ASSERT_LT(static_cast<size_t>(s.shot), shots.size());
    EXPECT_GE(s.sourceIn, shots[static_cast<size_t>(s.shot)].start - 1e-9);
    EXPECT_LE(s.sourceOut, shots[static_cast<size_t>(s.shot)].end + 1e-9);
    EXPECT_NEAR(s.sourceOut - s.sourceIn, length, 1e-9);
    EXPECT_EQ(s.source, clips[static_cast<size_t>(s.clip)].path);
  }
}

TEST(EditPlanner, PlansAreWellFormedAcrossTemposAndBounds) {
  struct Case {
    double bpm, seconds;
    int minBeats, maxBeats;
    double duration;
  };
  const Case cases[] = {
      {120, 30, 2, 8, 0}, {90, 40, 1, 4, 0}, {140, 20, 4, 4, 0}, {100, 60, 2, 8, 17.3}, {128, 3, 2, 8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpm) + " bpm, " + std::to_string(c.minBeats) + ".." + std::to_string(c.maxBeats));
    const MusicInfo music = makeMusic(c.bpm, c.seconds);
    const auto clips = someClips();
    PlanOptions o;
    o.minBeats = c.minBeats;
    o.maxBeats = c.maxBeats;
    o.duration = c.duration;
    for (uint64_t seed : {1u, 7u, 12345u}) {
      o.seed = seed;
      const Plan plan = makePlan(music, clips, o);
      expectWellFormed(plan, music, clips, o);
    }
  }
}

TEST(EditPlanner, NeverCutsAtTheEndMarkerEvenWhenABeatSitsNearTheEnd) {
  MusicInfo music = makeMusic(120, 10.0, 0.0);
  // The end marker's time is the length; a last beat right at it must not
  // become a cut (the last segment simply ends there).
  music.beats.push_back({10.0, 0.7});
  PlanOptions o;
  const auto clips = someClips();
  const Plan plan = makePlan(music, clips, o);
  for (size_t i = 1; i < plan.segments.size(); ++i) EXPECT_LT(plan.segments[i].start, 10.0 - 1e-6);
  EXPECT_DOUBLE_EQ(plan.segments.back().end, 10.0);
}

TEST(EditPlanner, LoudMusicGetsShorterSegmentsThanQuietMusic) {
  const MusicInfo music = makeMusic(120, 60);  // quiet first half, loud second
  PlanOptions o;
  const Plan plan = makePlan(music, someClips(), o);
  double quiet = 0, loud = 0;
  int nQuiet = 0, nLoud = 0;
  for (const auto& s : plan.segments) {
    if (s.end <= 30) quiet += s.end - s.start, ++nQuiet;
    if (s.start >= 30 && s.end < 60) loud += s.end - s.start, ++nLoud;
  }
  ASSERT_GT(nQuiet, 0);
  ASSERT_GT(nLoud, 0);
  EXPECT_GT(quiet / nQuiet, loud / nLoud + 0.5);
}

TEST(EditPlanner, PrefersStrongBeats) {
  const MusicInfo music = makeMusic(120, 60);
  PlanOptions o;
  const Plan plan = makePlan(music, someClips(), o);
  int strong = 0, cuts = 0;
  for (const auto& s : plan.segments) {
    if (s.beatIndex < 0) continue;
    ++cuts;
    strong += s.beatStrength > 0.5;
  }
  // One beat in four is strong; a planner that ignored strength would hit
  // about a quarter of them.
  EXPECT_GT(strong * 2, cuts);
}

TEST(EditPlanner, SameSeedSamePlanAnotherSeedAnother) {
  const MusicInfo music = makeMusic(120, 40);
  const auto clips = someClips();
  PlanOptions o;
  o.seed = 42;
  const Plan a = makePlan(music, clips, o), b = makePlan(music, clips, o);
  ASSERT_EQ(a.segments.size(), b.segments.size());
  for (size_t i = 0; i < a.segments.size(); ++i) {
    EXPECT_EQ(a.segments[i].start, b.segments[i].start);
    EXPECT_EQ(a.segments[i].source, b.segments[i].source);
    EXPECT_EQ(a.segments[i].sourceIn, b.segments[i].sourceIn);
  }
  o.seed = 43;
  const Plan c = makePlan(music, clips, o);
  bool differs = c.segments.size() != a.segments.size();
  for (size_t i = 0; !differs && i < a.segments.size(); ++i) {
    differs = a.segments[i].start != c.segments[i].start || a.segments[i].source != c.segments[i].source ||
              a.segments[i].sourceIn != c.segments[i].sourceIn;
  }
  EXPECT_TRUE(differs);
}

TEST(EditPlanner, NoShotIsReusedBeforeEveryUsableShotWasUsed) {
  const MusicInfo music = makeMusic(120, 90);
  const auto clips = someClips();
  PlanOptions o;
  const Plan plan = makePlan(music, clips, o);
  // Usable shots: those at least as long as the shortest segment.
  std::set<std::pair<int, int>> usable;
  for (size_t c = 0; c < clips.size(); ++c) {
    const auto shots = shotsOf(clips[c]);
    for (size_t i = 0; i < shots.size(); ++i)
      if (shots[i].end - shots[i].start >= (o.minBeats - kBeatTolerance) * 0.5) usable.insert({int(c), int(i)});
  }
  ASSERT_GT(plan.segments.size(), usable.size());
  std::set<std::pair<int, int>> seen;
  for (const auto& s : plan.segments) {
    const std::pair<int, int> key{s.clip, s.shot};
    if (seen.size() < usable.size()) {
      EXPECT_FALSE(seen.count(key)) << "shot " << s.clip << "/" << s.shot << " reused at " << s.start;
    }
    seen.insert(key);
    if (seen.size() == usable.size()) seen.clear();
  }
}

TEST(EditPlanner, SkipsClipsTooShortAndRefusesWhenNothingIsUsable) {
  const MusicInfo music = makeMusic(120, 20);
  PlanOptions o;  // at least 1.75 beats = 0.875 s per segment
  std::vector<ClipInfo> clips = {makeClip("short.mp4", 15, {}), makeClip("cuts.mp4", 100, {20, 40, 60, 80}),
                                 makeClip("good.mp4", 200, {})};
  const Plan plan = makePlan(music, clips, o);
  ASSERT_EQ(plan.warnings.size(), 2u);
  EXPECT_NE(plan.warnings[0].find("short.mp4"), std::string::npos);
  EXPECT_NE(plan.warnings[1].find("cuts.mp4"), std::string::npos);
  for (const auto& s : plan.segments) EXPECT_EQ(s.source, "good.mp4");

  clips.pop_back();
  try {
    makePlan(music, clips, o);
    FAIL() << "expected a refusal";
  } catch (const PlanError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("no usable footage"), std::string::npos);
    EXPECT_EQ(what.find('\n'), std::string::npos);
  }
  EXPECT_THROW(makePlan(music, {}, o), PlanError);
}

TEST(EditPlanner, ScoresDecideBetweenShots) {
  // Two one-shot clips, one of high quality with people; a short edit of one
  // segment takes it whatever the seed.
  const MusicInfo music = makeMusic(120, 3);
  ClipInfo dull = makeClip("dull.mp4", 200, {}), good = makeClip("good.mp4", 200, {});
  for (auto& r : good.rows) r.quality = 0.9, r.skin = 0.8;
  for (auto& r : dull.rows) r.quality = 0.1;
  for (uint64_t seed = 1; seed < 20; ++seed) {
    PlanOptions o;
    o.seed = seed;
    const Plan plan = makePlan(music, {dull, good}, o);
    ASSERT_EQ(plan.segments.size(), 1u);
    EXPECT_EQ(plan.segments[0].source, "good.mp4");
    EXPECT_GT(plan.segments[0].scores.total, 0);
  }
}

TEST(EditPlanner, MusicWithoutBeatsStillGetsAPlan) {
  MusicInfo music = makeMusic(100, 20);
  music.beats.clear();
  PlanOptions o;
  const Plan plan = makePlan(music, someClips(), o);
  ASSERT_GT(plan.segments.size(), 1u);
  EXPECT_DOUBLE_EQ(plan.segments.back().end, 20.0);
  for (const auto& s : plan.segments) EXPECT_LE(s.end - s.start, (8 + kBeatTolerance) * 0.6 + 1e-9);
}

TEST(EditPlanner, RefusesBadOptions) {
  const MusicInfo music = makeMusic(120, 20);
  PlanOptions o;
  o.minBeats = 0;
  EXPECT_THROW(makePlan(music, someClips(), o), PlanError);
  o.minBeats = 4;
  o.maxBeats = 3;
  EXPECT_THROW(makePlan(music, someClips(), o), PlanError);
  MusicInfo silent = music;
  silent.duration = 0;
  EXPECT_THROW(makePlan(silent, someClips(), PlanOptions{}), PlanError);
}

TEST(EditPlanner, ThePlanAsAShotListLiesEndToEndAndNamesEachPiece) {
  const MusicInfo music = makeMusic(120, 20);
  const auto clips = someClips();
  const Plan plan = makePlan(music, clips, PlanOptions{});
  ASSERT_GT(plan.segments.size(), 1u);
  const double rate = 30000.0 / 1001.0;
  const ShotList list = planShots(plan, rate);
  ASSERT_EQ(list.shots.size(), plan.segments.size());
  int64_t at = 0;
  for (size_t i = 0; i < list.shots.size(); ++i) {
    const Shot& shot = list.shots[i];
    const Segment& s = plan.segments[i];
    EXPECT_EQ(shot.recordStart(), at) << i;  // no gap, no overlap
    at += shot.frameCount;
    EXPECT_EQ(shot.source, s.source);
    EXPECT_NEAR(shot.recordStart() / rate, s.start, 0.5 / rate);
    EXPECT_NEAR(shot.firstFrame / rate, s.sourceIn, 0.5 / rate);
    EXPECT_NEAR((shot.recordStart() + shot.frameCount) / rate, s.end, 0.5 / rate);
  }
  // EDL: source and record timecodes per event, each event naming its clip.
  const std::string edl = edlText(list, "edit.mp4");
  EXPECT_NE(edl.find("FCM: DROP FRAME"), std::string::npos);
  const TimecodeFormat tc = timecodeFormatFor(rate);
  const Shot& second = list.shots[1];
  char event[160];
  std::snprintf(event, sizeof event, "002  AX       V     C        %s %s %s %s\n* FROM CLIP NAME: %s\n",
                timecode(second.firstFrame, tc).c_str(), timecode(second.firstFrame + second.frameCount, tc).c_str(),
                timecode(second.recordStart(), tc).c_str(),
                timecode(second.recordStart() + second.frameCount, tc).c_str(), second.source.c_str());
  EXPECT_NE(edl.find(event), std::string::npos) << edl;
  // OTIO: one clip per segment, each referring to its own file.
  const std::string otio = otioText(list, "edit.mp4");
  for (const Segment& s : plan.segments) EXPECT_NE(otio.find("\"" + s.source + "\""), std::string::npos) << s.source;
}

}  // namespace
}  // namespace vorna::host::edit

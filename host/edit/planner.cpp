#include "host/edit/planner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace vorna::host::edit {

namespace {

constexpr double kEps = 1e-9;

// Weights of the shot scores, and of the seed's share in both choices.
constexpr double kQualityWeight = 1.0;
constexpr double kActivityWeight = 0.6;
constexpr double kSkinWeight = 0.4;
constexpr double kColourWeight = 0.5;
constexpr double kShotJitter = 0.3;
constexpr double kCutJitter = 0.15;

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// A uniform value in [0, 1) from the plan's generator; the same bits on every
// platform (the standard distributions are not).
double uniform(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1.0p-53; }

// One usable shot, with the values the choice needs.
struct Shot {
  int clip = 0;
  int index = 0;  // in the clip's shot list
  double start = 0;
  double end = 0;
  int uses = 0;
  double length() const { return end - start; }
};

// Mean values of the rows a piece [from, to) of a clip overlaps.
struct PieceStats {
  double quality = 0.5;
  double activity = 0.5;
  double skin = 0;
  std::array<double, 36> colour{};
  bool hasColour = false;
};

PieceStats pieceStats(const ClipInfo& clip, double from, double to) {
  PieceStats s;
  const auto& rows = clip.rows;
  int n = 0;
  double q = 0, a = 0, k = 0;
  std::array<double, 36> c{};
  for (size_t i = 0; i < rows.size(); ++i) {
    const double rowStart = rows[i].startTime;
    const double rowEnd = i + 1 < rows.size() ? rows[i + 1].startTime : rowStart + 0.5;
    if (rowEnd <= from + kEps || rowStart >= to - kEps) continue;
    q += rows[i].quality;
    a += rows[i].activity;
    k += rows[i].skin;
    for (size_t z = 0; z < 36; ++z) c[z] += rows[i].zoneColours[z];
    ++n;
  }
  if (n == 0) {
    // A piece shorter than a row, or a clip too short to have rows: the row
    // that holds its start, if any.
    for (size_t i = rows.size(); i-- > 0;) {
      if (rows[i].startTime <= from + kEps) {
        q = rows[i].quality, a = rows[i].activity, k = rows[i].skin;
        for (size_t z = 0; z < 36; ++z) c[z] = rows[i].zoneColours[z];
        n = 1;
        break;
      }
    }
    if (n == 0) return s;
  }
  s.quality = std::clamp(q / n, 0.0, 1.0);
  s.activity = std::clamp(a / n, 0.0, 1.0);
  s.skin = std::clamp(k / n, 0.0, 1.0);
  for (size_t z = 0; z < 36; ++z) s.colour[z] = c[z] / n;
  s.hasColour = true;
  return s;
}

// Distance of two zone-colour sets, 0 (same) to 1; a third of the largest
// possible distance already counts as 1, since real footage rarely goes further.
double colourDistance(const std::array<double, 36>& a, const std::array<double, 36>& b) {
  double sum = 0;
  for (size_t z = 0; z < 36; ++z) sum += (a[z] - b[z]) * (a[z] - b[z]);
  return std::min(1.0, std::sqrt(sum) / (255.0 * 6.0) * 3.0);
}

// The music's loudness, scaled to its own range (0 the quietest second, 1 the
// loudest; 0.5 when it never changes).
class Loudness {
 public:
  explicit Loudness(const std::vector<Level>& levels) : levels_(levels) {
    for (const auto& l : levels_) {
      low_ = std::min(low_, l.level);
      high_ = std::max(high_, l.level);
    }
  }
  // Mean over [from, to).
  double over(double from, double to) const {
    if (levels_.empty() || high_ - low_ < 1e-6) return 0.5;
    double sum = 0, weight = 0;
    for (size_t i = 0; i < levels_.size(); ++i) {
      const double a = levels_[i].time;
      const double b = i + 1 < levels_.size() ? levels_[i + 1].time : a + 1.0;
      const double overlap = std::min(b, to) - std::max(a, from);
      if (overlap <= 0) continue;
      sum += overlap * (levels_[i].level - low_) / (high_ - low_);
      weight += overlap;
    }
    if (weight <= 0) {
      // Past the last level: the last one holds.
      return (levels_.back().level - low_) / (high_ - low_);
    }
    return sum / weight;
  }

 private:
  const std::vector<Level>& levels_;
  double low_ = std::numeric_limits<double>::infinity();
  double high_ = -std::numeric_limits<double>::infinity();
};

}  // namespace

std::vector<ShotSpan> shotsOf(const ClipInfo& clip) {
  std::vector<ShotSpan> shots;
  if (!(clip.fps > 0) || clip.cutTimes.empty()) return shots;
  const auto& cuts = clip.cutTimes;
  const double end = cuts.back() + 1.0 / clip.fps;
  const size_t starts = cuts.size() == 1 ? 1 : cuts.size() - 1;
  for (size_t i = 0; i < starts; ++i) {
    ShotSpan s{cuts[i], i + 1 < starts ? cuts[i + 1] : end};
    shots.push_back(s);
  }
  return shots;
}

Plan makePlan(const MusicInfo& music, const std::vector<ClipInfo>& clips, const PlanOptions& o) {
  if (o.minBeats < 1) throw PlanError("--min-beats must be at least 1");
  if (o.maxBeats < o.minBeats) throw PlanError("--max-beats must not be below --min-beats");
  if (!(o.duration >= 0)) throw PlanError("--duration must not be negative");
  if (!(music.duration > 0)) throw PlanError(music.path + ": the music has no length");

  Plan plan;
  plan.music = music.path;
  plan.seed = o.seed;
  plan.minBeats = o.minBeats;
  plan.maxBeats = o.maxBeats;
  plan.duration = o.duration > 0 ? std::min(o.duration, music.duration) : music.duration;
  plan.tempo = music.tempo > 0 ? music.tempo : 120.0;
  const double beat = 60.0 / plan.tempo;
  plan.beatSeconds = beat;
  const double lo = (o.minBeats - kBeatTolerance) * beat;
  const double hi = (o.maxBeats + kBeatTolerance) * beat;
  const double total = plan.duration;
  // The shortest segment this edit needs: a whole short edit is one segment.
  const double shortest = std::min(lo, total);

  // Usable shots: long enough for the shortest segment.
  std::vector<Shot> shots;
  double maxActivity = 0;
  for (size_t c = 0; c < clips.size(); ++c) {
    const auto spans = shotsOf(clips[c]);
    double longest = 0;
    size_t before = shots.size();
    for (size_t i = 0; i < spans.size(); ++i) {
      longest = std::max(longest, spans[i].end - spans[i].start);
      if (spans[i].end - spans[i].start >= shortest - kEps) {
        shots.push_back({static_cast<int>(c), static_cast<int>(i), spans[i].start, spans[i].end, 0});
      }
    }
    if (shots.size() == before) {
      plan.warnings.push_back(clips[c].path + ": skipped, too short for any segment (longest shot " + seconds(longest) +
                              ", a segment needs " + seconds(shortest) + ")");
      continue;
    }
    for (const auto& r : clips[c].rows) maxActivity = std::max(maxActivity, r.activity);
  }
  if (shots.empty()) {
    throw PlanError("no usable footage: no clip has a shot of at least " + seconds(shortest));
  }

  const Loudness loudness(music.levels);
  double maxStrength = 0;
  for (const auto& b : music.beats) maxStrength = std::max(maxStrength, b.strength);
  std::mt19937_64 rng(o.seed);

  double start = 0;
  int startBeat = -1;
  std::array<double, 36> previousColour{};
  bool havePrevious = false;
  while (start < total - kEps) {
    int fewestUses = std::numeric_limits<int>::max();
    for (const auto& s : shots) fewestUses = std::min(fewestUses, s.uses);
    double longestFree = 0;
    for (const auto& s : shots)
      if (s.uses == fewestUses) longestFree = std::max(longestFree, s.length());
    const double reach = std::min(hi, longestFree);
    const double least = std::min(lo, reach);
    const double remaining = total - start;

    double end = total;
    int endBeat = -1;
    if (remaining > reach + kEps) {
      const double loud = loudness.over(start, start + 0.5 * (lo + hi));
      const double target = std::clamp((o.maxBeats - (o.maxBeats - o.minBeats) * loud) * beat, least, reach);
      // Beats in reach; first pass keeps room for a last segment of the
      // shortest length, the second does without.
      for (int pass = 0; pass < 2 && endBeat < 0; ++pass) {
        double best = -std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < music.beats.size(); ++i) {
          const double t = music.beats[i].time;
          if (t < start + least - kEps || t > start + reach + kEps || t >= total - kEps) continue;
          if (pass == 0 && total - t < least - kEps) continue;
          const double strength = maxStrength > 0 ? music.beats[i].strength / maxStrength : 0.0;
          const double score = strength - std::abs((t - start) - target) / (hi - lo + beat) + kCutJitter * uniform(rng);
          if (score > best) {
            best = score;
            endBeat = static_cast<int>(i);
          }
        }
      }
      // No beat in reach (the music's start is no beat, so the first
      // segment may miss the window; or a gap in the beats): the beat
      // nearest to the window that a shot can still hold, else the tempo's grid.
      if (endBeat < 0) {
        double nearest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < music.beats.size(); ++i) {
          const double t = music.beats[i].time;
          if (t <= start + kEps || t > start + longestFree + kEps || t >= total - kEps) continue;
          const double off = t < start + least ? start + least - t : std::max(0.0, t - (start + reach));
          if (off < nearest && off <= beat) {
            nearest = off;
            endBeat = static_cast<int>(i);
          }
        }
      }
      end = endBeat >= 0 ? music.beats[static_cast<size_t>(endBeat)].time : std::min(total, start + target);
    }
    const double length = end - start;

    // The shot: fewest uses first, then the scores.
    double best = -std::numeric_limits<double>::infinity();
    Segment chosen;
    Shot* chosenShot = nullptr;
    PieceStats chosenStats;
    const double loud = loudness.over(start, end);
    for (auto& s : shots) {
      if (s.uses != fewestUses || s.length() < length - kEps) continue;
      const ClipInfo& clip = clips[static_cast<size_t>(s.clip)];
      // Where in the shot: its start, each row start that leaves room, its end.
      std::vector<double> ins = {s.start};
      for (const auto& r : clip.rows)
        if (r.startTime > s.start + kEps && r.startTime + length <= s.end + kEps) ins.push_back(r.startTime);
      if (s.end - length > s.start + kEps) ins.push_back(s.end - length);
      for (double in : ins) {
        const PieceStats st = pieceStats(clip, in, in + length);
        SegmentScores sc;
        sc.quality = st.quality;
        sc.activity = st.activity;
        sc.loudness = loud;
        const double scaled = maxActivity > 0 ? st.activity / maxActivity : 0.5;
        sc.activityMatch = 1.0 - std::abs(scaled - loud);
        sc.skin = st.skin;
        sc.colourDistance = havePrevious && st.hasColour ? colourDistance(st.colour, previousColour) : 0.0;
        sc.jitter = uniform(rng);
        sc.total = kQualityWeight * sc.quality + kActivityWeight * sc.activityMatch + kSkinWeight * sc.skin +
                   kColourWeight * sc.colourDistance + kShotJitter * sc.jitter;
        if (sc.total > best) {
          best = sc.total;
          chosenShot = &s;
          chosenStats = st;
          chosen.scores = sc;
          chosen.sourceIn = in;
          chosen.sourceOut = std::min(s.end, in + length);
        }
      }
    }
    if (!chosenShot) {
      // Cannot happen: the reach never exceeds the longest shot of the
      // fewest uses. Kept as a clear error rather than a loop without end.
      throw PlanError("no shot is long enough for the segment at " + seconds(start));
    }
    chosenShot->uses++;
    chosen.start = start;
    chosen.end = end;
    chosen.beatIndex = startBeat;
    chosen.beatStrength = startBeat >= 0 ? music.beats[static_cast<size_t>(startBeat)].strength : 0.0;
    chosen.clip = chosenShot->clip;
    chosen.source = clips[static_cast<size_t>(chosenShot->clip)].path;
    chosen.shot = chosenShot->index;
    plan.segments.push_back(chosen);
    if (chosenStats.hasColour) {
      previousColour = chosenStats.colour;
      havePrevious = true;
    }
    start = end;
    startBeat = endBeat;
  }
  return plan;
}

}  // namespace vorna::host::edit

// Small music and video descriptors with known content, for the export tests.
#pragma once

#include <string>
#include <vector>

#include "analysis/common/DescriptorWriter.h"

namespace vorna::test {

// Full-band beats (the last pair is the end marker at 6 s), high-band beats
// and levels as a music descriptor holds them.
struct MusicFixture {
  std::vector<float> fullTimes{1.0f, 2.5f, 4.0f, 6.0f};
  std::vector<float> fullStrengths{0.7f, 0.35f, 0.14f, 0.7f};
  std::vector<float> highTimes{1.5f, 3.0f};
  std::vector<float> highStrengths{0.5f, 0.21f};
  std::vector<float> levelTimes{0, 1, 2, 3, 4, 5, 6.0f};
  std::vector<float> levels{0.2f, 0.9f, 0.4f, 0.6f, 0.1f, 0.8f, 0.5f};
};

inline void writeMusicFixture(const std::string& path, const MusicFixture& m = {}) {
  DescriptorFileOutput out(path);
  DescriptorWriter w;
  w.init(1, out.stream());
  w.setModificationTime(1700000000);
  w.setVersion("zeph v 2.2");
  w.writeHeader();
  w.writeFloats(1, {120.0f});
  w.writePairs(3, m.fullTimes, m.fullStrengths);
  w.writePairs(4, m.highTimes, m.highStrengths);
  w.writePairs(5, m.levelTimes, m.levels);
  for (int id : {6, 7, 8}) w.writePairs(id, {}, {});
  const int16_t shorts[2] = {-1200, 1500};
  const double doubles[2] = {0.25, 1234.5};
  w.writeStatistics(2, shorts, doubles);
  out.finish();
}

// 25 fps, cuts at 2 s and 4 s, last frame at 5.96 s; rows every 0.48 s
// within each shot. Zone row 0 (the bottom of the picture) is red, row 1
// green, row 2 blue, each zone column a little brighter than the one before.
struct VideoFixture {
  std::vector<float> cutTimes{0.0f, 2.0f, 4.0f, 5.96f};
  std::vector<float> starts{0.0f, 0.48f, 0.96f, 1.44f, 2.0f, 2.48f, 2.96f, 3.44f, 4.0f, 4.48f, 4.96f, 5.44f};
  float brightness(size_t row) const { return row < 4 ? 0.2f : row < 8 ? 0.8f : 0.5f; }
  static int zoneValue(int zr, int zc, int channel) { return channel == zr ? 160 + 30 * zc : 20; }
};

inline void writeVideoFixture(const std::string& path, const VideoFixture& v = {}) {
  const size_t n = v.starts.size();
  std::vector<float> brightness, activity, quality, skin;
  std::vector<int16_t> zones;
  for (size_t i = 0; i < n; ++i) {
    brightness.push_back(v.brightness(i));
    activity.push_back(0.1f);
    quality.push_back(0.3f);
    skin.push_back(i < 4 ? 0.6f : 0.0f);
    skin.push_back(0.0f);
    for (int k = 0; k < 12; ++k) {
      for (int ch = 0; ch < 3; ++ch) zones.push_back(static_cast<int16_t>(VideoFixture::zoneValue(k / 4, k % 4, ch)));
    }
  }
  DescriptorFileOutput out(path);
  DescriptorWriter w;
  w.init(0, out.stream());
  w.setModificationTime(1700000000);
  w.setVersion("zeph v 2.1");
  w.writeHeader();
  w.writeFloats(10, {25.0f});
  w.writeFloats(11, v.cutTimes);
  w.writeVideoTable(12, {v.starts, activity, brightness, quality, skin, zones});
  out.finish();
}

}  // namespace vorna::test

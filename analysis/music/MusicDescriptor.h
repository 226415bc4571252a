// The record set of one analysed piece of music, written as an audio
// descriptor ("zeph v 2.2", kind 1) in this order:
//   id 1 "a2" type 1  tempo (bpm, one float)
//   id 3 "a3" type 2  full-band beats (time s, strength 0..0.7), end marker last
//   id 4 "a4" type 2  high-band beats (time s, strength 0..0.7)
//   id 5 "a5" type 2  loudness levels (time s, level 0..1)
//   id 6, 7, 8 ("a6".."a8") type 2, empty
//   id 2 "a9" type 4  lowest sample, highest sample, mean of buffer means,
//                     mean of buffer variances
// Size: 43-byte header, 18 for the tempo, 14 + 8 per pair for each list, 34
// for the statistics.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/music/PairList.h"

class MusicDescriptor {
 public:
  static constexpr const char* kVersion = "zeph v 2.2";

  explicit MusicDescriptor(std::string outputName);

  void setTempo(float bpm) { tempo_ = bpm; }
  void setFullBandBeats(const PairList& list) { fullBandBeats_ = list; }
  void setHighBandBeats(const PairList& list) { highBandBeats_ = list; }
  void setLevels(const PairList& list) { levels_ = list; }
  void setStatistics(int16_t lowest, int16_t highest, double meanOfMeans, double meanOfVariances);

  // Writes the file, complete or not at all (a temporary file beside the
  // target, renamed into place). The source file's modification time goes into
  // the header; -1 (none) when the source cannot be examined or its time does
  // not fit 32 bits. Throws InvalidDescriptorFilesError when the file cannot be
  // created, written or closed; an older file of that name is then untouched.
  void write(const std::string& sourceName) const;

  const std::string& outputName() const { return outputName_; }
  float tempo() const { return tempo_; }
  const PairList& fullBandBeats() const { return fullBandBeats_; }
  const PairList& highBandBeats() const { return highBandBeats_; }
  const PairList& levels() const { return levels_; }
  int16_t lowestSample() const { return lowest_; }
  int16_t highestSample() const { return highest_; }
  double meanOfMeans() const { return meanOfMeans_; }
  double meanOfVariances() const { return meanOfVariances_; }

 private:
  float tempo_ = -1.0f;
  std::string outputName_;
  PairList fullBandBeats_;
  PairList highBandBeats_;
  PairList levels_;
  PairList unused_[3];  // written as the three empty records
  int16_t lowest_ = 0;
  int16_t highest_ = 0;
  double meanOfMeans_ = 0.0;
  double meanOfVariances_ = 0.0;
};

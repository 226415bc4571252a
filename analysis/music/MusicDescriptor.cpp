/*
 * Holds the results of one analysis and writes them as a descriptor file. write looks up the
 * source file's modification time and opens a DescriptorFileOutput for the output name. It writes
 * the header through a DescriptorWriter, then the records in the order the header lists, and
 * finishes the file.
 */
#include "analysis/music/MusicDescriptor.h"

#include <limits>
#include <utility>

#include "analysis/common/DescriptorWriter.h"
#include "platform/fs/files.h"

MusicDescriptor::MusicDescriptor(std::string outputName) : outputName_(std::move(outputName)) {}

void MusicDescriptor::setStatistics(int16_t lowest, int16_t highest, double meanOfMeans, double meanOfVariances) {
  lowest_ = lowest;
  highest_ = highest;
  meanOfMeans_ = meanOfMeans;
  meanOfVariances_ = meanOfVariances;
}

void MusicDescriptor::write(const std::string& sourceName) const {
  // -1 remains when the time cannot be read or lies outside the 32-bit range.
  int32_t modified = -1;
  if (auto t = vorna::fs::modificationTime(sourceName)) {
    if (*t >= std::numeric_limits<int32_t>::min() && *t <= std::numeric_limits<int32_t>::max()) {
      modified = static_cast<int32_t>(*t);
    }
  }

  DescriptorFileOutput file(outputName_);
  DescriptorWriter writer;
  writer.init(1, file.stream());
  writer.setModificationTime(modified);
  writer.setVersion(kVersion);
  // The throw comes before finish, so the output is never completed.
  if (!writer.writeHeader()) throw InvalidDescriptorFilesError(DescriptorMessages::kCouldntWriteHeader);

  writer.writeFloats(1, {tempo_});
  writer.writePairs(3, fullBandBeats_.first(), fullBandBeats_.second());
  writer.writePairs(4, highBandBeats_.first(), highBandBeats_.second());
  writer.writePairs(5, levels_.first(), levels_.second());
  // Ids 6, 7 and 8 come from the three lists that are never filled.
  for (int k = 0; k < 3; ++k) writer.writePairs(6 + k, unused_[k].first(), unused_[k].second());
  const int16_t extremes[2] = {lowest_, highest_};
  const double means[2] = {meanOfMeans_, meanOfVariances_};
  // The statistics go last, although their id is 2.
  writer.writeStatistics(2, extremes, means);
  file.finish();
}

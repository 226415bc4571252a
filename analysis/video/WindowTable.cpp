/*
 * Appends rows to the window table's parallel columns and hands those columns to the descriptor
 * writer.
 */
#include "analysis/video/WindowTable.h"

void WindowTable::addRow(float startTimeValue, float brightnessValue, float activityValue, float qualityValue,
                         const float skinValues[kSkinValues], const int16_t zones[kZoneValues]) {
  startTime.push_back(startTimeValue);
  brightness.push_back(brightnessValue);
  activity.push_back(activityValue);
  quality.push_back(qualityValue);
  // The skin and zone columns grow by 2 and by 36 values per row, so row r starts at index 2r and
  // at index 36r.
  skin.insert(skin.end(), skinValues, skinValues + kSkinValues);
  zoneColours.insert(zoneColours.end(), zones, zones + kZoneValues);
  ++rowCount_;
}

VideoTableColumns WindowTable::columns() const {
  // The column order here is start, activity, brightness, quality, which differs from the argument
  // order of addRow.
  return VideoTableColumns{startTime, activity, brightness, quality, skin, zoneColours};
}

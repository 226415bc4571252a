// Streaming writer of the descriptor container shared by both analysers.
//
// File: a 43-byte header ("ZEPH", version text, kind tag, format chunk with the
// record count at offset 29, extra-info chunk with the source's modification
// time), then records back to back. Record: "data", length (bytes after the
// length field = 6 + payload), 4-byte name, 16-bit type, payload. Everything
// little-endian. After each record the writer goes back and patches the
// record's header and the file's record count, so the file is consistent
// after every completed record.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/common/RecordNames.h"

// The columns of a video window table, one entry (skin: 2, zoneColours: 36)
// per row; the row count is the number of startTime entries.
struct VideoTableColumns {
  std::span<const float> startTime;      // seconds
  std::span<const float> activity;       // 0..1
  std::span<const float> brightness;     // 0..1
  std::span<const float> quality;        // 0..1
  std::span<const float> skin;           // skin mean and reserved value per row
  std::span<const int16_t> zoneColours;  // 12 zones x (red, green, blue) per row
};

class DescriptorWriter {
 public:
  // Record types.
  static constexpr int16_t kTypeFloats = 1;
  static constexpr int16_t kTypePairs = 2;
  static constexpr int16_t kTypeStatistics = 4;
  static constexpr int16_t kTypeVideoTable = 6;

  // Offset of the record count in the file.
  static constexpr std::streamoff kRecordCountOffset = 29;
  // Size of a record header: "data", length, name, type.
  static constexpr int kRecordHeaderSize = 14;

  DescriptorWriter();

  // kind 0 = video ("vfmt"), 1 = audio ("afmt"). Any other kind throws
  // InvalidDescriptorFilesError("Corrupted data") and changes nothing.
  void init(int kind, std::ostream& stream);
  // Sets the extra-info flag and the time (seconds since 1970 UTC).
  void setModificationTime(int32_t seconds);
  // Keeps at most 10 characters, zero-filled to 10 bytes, plus a zero byte.
  void setVersion(const std::string& text);
  // False, writing nothing, before init().
  bool writeHeader();

  // Type 1: the floats in order.
  void writeFloats(int id, const std::vector<float>& values);
  // Type 2: first.size() pairs (first[i], second[i]); second holds at least as
  // many values as first.
  void writePairs(int id, const std::vector<float>& first, const std::vector<float>& second);
  // Type 4: shorts[0], shorts[1], doubles[0], doubles[1].
  void writeStatistics(int id, const int16_t shorts[2], const double doubles[2]);
  // Type 6: one 96-byte row per startTime entry: startTime, brightness,
  // activity, quality, the two skin values (floats), then the 36 zone values
  // (16-bit). Columns too short for the row count throw
  // InvalidDescriptorFilesError("Corrupted data") before anything is written.
  void writeVideoTable(int id, const VideoTableColumns& table);

  // Building blocks of a record writer, for record types defined elsewhere
  // (the video table): beginRecord writes the header placeholder, counts the
  // record and names it; the caller then writes the payload with the put
  // functions; endRecord adds the payload size and patches header and count.
  void beginRecord(int id, int16_t type);
  void putFloat(float value);
  void putInt16(int16_t value);
  void putDouble(double value);
  void endRecord(int32_t payloadBytes);

  uint16_t recordCount() const { return recordCount_; }
  int kind() const { return kind_; }
  bool isOpen() const { return open_; }

 private:
  void putBytes(const void* data, size_t size);
  void putInt32(int32_t value);
  void putUInt16(uint16_t value);

  char formatChunkId_[4] = {0, 0, 0, 0};  // "afmt" or "vfmt"
  int32_t formatChunkLength_ = 4;         // written at offset 23
  int16_t extraInfoFlag_ = 0;             // 1 once a modification time is set
  uint16_t recordCount_ = 0;              // records written so far
  int32_t recordLength_ = 0;              // length field of the current record
  char recordName_[4] = {0, 0, 0, 0};     // name field; the fourth byte stays 0
  int16_t recordType_ = 0;                // type of the current record
  char version_[11];                      // version text, zero-filled
  int32_t kind_ = -1;                     // 0 video, 1 audio
  std::ostream* stream_ = nullptr;        // the open descriptor file
  bool open_ = false;                     // init() has run
  int32_t modificationTime_ = -1;         // seconds since 1970, -1 when unset
  RecordNames names_;
};

// Opens a descriptor file for writing so that it appears complete or not at
// all: the content goes to a temporary file beside the target, and finish()
// checks every write and the close, then renames it into place. Failures
// throw InvalidDescriptorFilesError("Couldn't write descriptor file: REASON").
// Destroying it unfinished removes the temporary file and keeps any old file.
class DescriptorFileOutput {
 public:
  explicit DescriptorFileOutput(const std::string& path);
  ~DescriptorFileOutput();
  DescriptorFileOutput(const DescriptorFileOutput&) = delete;
  DescriptorFileOutput& operator=(const DescriptorFileOutput&) = delete;

  std::ostream& stream();
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parser of descriptor files, for tools and tests. It checks every length
// against the data before reading, so a damaged file gives a DescriptorError
// naming the problem and its offset, never a read outside the data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct DescriptorError : std::runtime_error {
  DescriptorError(const std::string& what, uint64_t offset)
      : std::runtime_error(what + " at offset " + std::to_string(offset)), offset(offset) {}
  uint64_t offset;  // byte offset in the file where the problem was found
};

// One row of a video table record (96 bytes in the file).
struct VideoTableRow {
  float startTime = 0;                    // seconds
  float brightness = 0;                   // 0..1
  float activity = 0;                     // 0..1
  float quality = 0;                      // 0..1
  float skin = 0;                         // 0..1
  float reserved = 0;                     // always 0 in files this system writes
  std::array<int16_t, 36> zoneColours{};  // 12 zones x (red, green, blue)
};

struct StatisticsPayload {
  int16_t shorts[2] = {0, 0};
  double doubles[2] = {0, 0};
};

struct PairsPayload {
  std::vector<float> first;
  std::vector<float> second;
};

struct RawPayload {
  std::vector<uint8_t> bytes;  // records of a type this reader does not know
};

struct DescriptorRecord {
  uint64_t offset = 0;                 // offset of the record's "data" in the file
  int32_t length = 0;                  // the length field (6 + payload size)
  std::array<uint8_t, 4> nameField{};  // the 4-byte name field as stored
  std::string name;                    // the name up to its first zero byte
  int16_t type = 0;
  std::variant<std::vector<float>, PairsPayload, StatisticsPayload, std::vector<VideoTableRow>, RawPayload> payload;
};

struct Descriptor {
  std::string version;                     // version text up to its first zero byte
  std::string kindTag;                     // "aud " or "vid "
  int kind = -1;                           // 1 audio, 0 video
  std::string formatChunkId;               // "afmt" or "vfmt"
  int32_t formatChunkLength = 0;           // always 4
  int16_t extraInfoFlag = 0;               // 1 when the extra-info chunk has its length field
  uint16_t recordCount = 0;                // as stored at offset 29
  std::optional<int32_t> extraInfoLength;  // 8 when the flag is 1
  int32_t modificationTime = -1;           // seconds since 1970 UTC, -1 when none was set
  std::vector<DescriptorRecord> records;
};

// Parses a whole descriptor held in memory. Throws DescriptorError.
Descriptor parseDescriptor(const uint8_t* data, size_t size);
Descriptor parseDescriptor(const std::vector<uint8_t>& bytes);
// Reads and parses a file. Throws DescriptorError for a damaged file and
// std::runtime_error for one that cannot be read.
Descriptor readDescriptorFile(const std::string& path);

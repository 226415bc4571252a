// Media types of pin connections: the major types, subtypes and format types
// we use, the media type record with its format block, and the two format
// blocks our filters read (WAVEFORMATEX for PCM audio, VIDEOINFOHEADER for
// video), read field by field from the little-endian block so that a short or
// misaligned block is never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/com/Unknown.h"

using REFERENCE_TIME = int64_t;  // 100-ns units

// Major types.
constexpr GUID MEDIATYPE_Audio = vorna::com::guid("{73647561-0000-0010-8000-00AA00389B71}");
constexpr GUID MEDIATYPE_Video = vorna::com::guid("{73646976-0000-0010-8000-00AA00389B71}");
// Subtypes.
constexpr GUID MEDIASUBTYPE_PCM = vorna::com::guid("{00000001-0000-0010-8000-00AA00389B71}");
constexpr GUID MEDIASUBTYPE_RGB565 = vorna::com::guid("{E436EB7B-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID MEDIASUBTYPE_RGB555 = vorna::com::guid("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID MEDIASUBTYPE_RGB24 = vorna::com::guid("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID MEDIASUBTYPE_RGB32 = vorna::com::guid("{E436EB7E-524F-11CE-9F53-0020AF0BA770}");
constexpr GUID MEDIASUBTYPE_YUY2 = vorna::com::guid("{32595559-0000-0010-8000-00AA00389B71}");
// Format types.
constexpr GUID FORMAT_None = vorna::com::guid("{0F6417D6-C318-11D0-A43F-00A0C9223196}");
constexpr GUID FORMAT_VideoInfo = vorna::com::guid("{05589F80-C356-11CE-BF01-00AA0055595A}");
constexpr GUID FORMAT_WaveFormatEx = vorna::com::guid("{05589F81-C356-11CE-BF01-00AA0055595A}");

// A connection's media type. The format block belongs to whoever made the
// record (CMediaType owns its copy).
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  int32_t bFixedSizeSamples = 0;
  int32_t bTemporalCompression = 0;
  uint32_t lSampleSize = 0;
  GUID formattype;
  IUnknown* pUnk = nullptr;
  uint32_t cbFormat = 0;
  uint8_t* pbFormat = nullptr;
};

// A media type that owns its format block; copies copy the block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType() = default;
  explicit CMediaType(const AM_MEDIA_TYPE& type) { assign(type); }
  CMediaType(const CMediaType& other) : AM_MEDIA_TYPE() { assign(other); }
  CMediaType& operator=(const CMediaType& other) {
    if (this != &other) assign(other);
    return *this;
  }
  CMediaType& operator=(const AM_MEDIA_TYPE& type) {
    assign(type);
    return *this;
  }

  void setFormat(const uint8_t* data, size_t size);
  void setFormat(const std::vector<uint8_t>& block) { setFormat(block.data(), block.size()); }
  void clearFormat() { setFormat(nullptr, 0); }
  bool hasFormat() const { return pbFormat != nullptr && cbFormat > 0; }

 private:
  void assign(const AM_MEDIA_TYPE& type);
  std::vector<uint8_t> block_;
};

// The PCM layout of an audio connection (the fields of a WAVEFORMATEX).
struct WaveFormatEx {
  uint16_t formatTag = 0;       // 1 = PCM
  uint16_t channels = 0;        // channels per frame
  uint32_t samplesPerSec = 0;   // frames per second (Hz)
  uint32_t avgBytesPerSec = 0;  // bytes per second
  uint16_t blockAlign = 0;      // bytes per frame
  uint16_t bitsPerSample = 0;   // bits per channel sample
  uint16_t extraSize = 0;       // bytes of format extension
};
constexpr size_t kWaveFormatExSize = 18;  // bytes of a WAVEFORMATEX block

// The block of a plain PCM connection: tag 1, block alignment channels x bits
// / 8, average bytes per second rate x block alignment, no extension.
inline WaveFormatEx pcmWaveFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bitsPerSample) {
  WaveFormatEx f;
  f.formatTag = 1;
  f.channels = channels;
  f.samplesPerSec = samplesPerSec;
  f.bitsPerSample = bitsPerSample;
  f.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  f.avgBytesPerSec = samplesPerSec * f.blockAlign;
  return f;
}

// Start and stop of a buffer, in 100-ns units.
struct SampleTimes {
  int64_t start = 0;
  int64_t stop = 0;
};

// What a video analysis uses of a connection's video format.
struct VideoFormat {
  int32_t width = 0;          // pixels
  int32_t height = 0;         // pixels; negative would mean a top-down buffer
  int64_t frameDuration = 0;  // average time per frame, 100-ns units
};

// The fields of a VIDEOINFOHEADER that our filters read.
struct VideoInfoHeader {
  int64_t avgTimePerFrame = 0;  // 100-ns units
  int32_t width = 0;            // biWidth
  int32_t height = 0;           // biHeight: positive for bottom-up rows
  uint16_t bitCount = 0;        // biBitCount
  uint32_t compression = 0;     // biCompression
  uint32_t sizeImage = 0;       // biSizeImage
};
constexpr size_t kVideoInfoHeaderSize = 88;  // rcSource, rcTarget, rates, time, BITMAPINFOHEADER

// The block's WAVEFORMATEX; nothing when the block is shorter than one.
std::optional<WaveFormatEx> readWaveFormat(const uint8_t* block, size_t size);
// The block's VIDEOINFOHEADER; nothing when the block is shorter than one.
std::optional<VideoInfoHeader> readVideoInfo(const uint8_t* block, size_t size);
// The blocks as a connection carries them.
std::vector<uint8_t> waveFormatBlock(const WaveFormatEx& format);
std::vector<uint8_t> videoInfoBlock(const VideoInfoHeader& header);

// Media types for the common connections.
CMediaType pcmMediaType(const WaveFormatEx& format);
CMediaType rgb24MediaType(int32_t width, int32_t height, int64_t avgTimePerFrame);

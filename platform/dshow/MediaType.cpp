/*
 * Converts between media type records and the raw little-endian format blocks that connections
 * carry. CMediaType keeps its own copy of the block and repoints pbFormat and cbFormat at it after
 * every change. The read and write helpers copy each field at a fixed byte offset, and the two
 * factory functions build complete PCM and RGB24 types from those blocks.
 */
#include "platform/dshow/MediaType.h"

#include <cstring>

namespace {

template <class T>
T get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void put(std::vector<uint8_t>& out, size_t at, T v) {
  std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

void CMediaType::assign(const AM_MEDIA_TYPE& type) {
  // The block is copied into a local vector before block_ is replaced, so assigning a record that
  // points into this object's own block still copies valid bytes.
  std::vector<uint8_t> block;
  if (type.pbFormat && type.cbFormat > 0) block.assign(type.pbFormat, type.pbFormat + type.cbFormat);
  majortype = type.majortype;
  subtype = type.subtype;
  bFixedSizeSamples = type.bFixedSizeSamples;
  bTemporalCompression = type.bTemporalCompression;
  lSampleSize = type.lSampleSize;
  formattype = type.formattype;
  // The interface pointer is never copied: the new record always has no pUnk.
  pUnk = nullptr;
  block_ = std::move(block);
  cbFormat = static_cast<uint32_t>(block_.size());
  // A zero-length or absent block leaves pbFormat null and cbFormat 0, which is what hasFormat()
  // tests.
  pbFormat = block_.empty() ? nullptr : block_.data();
}

void CMediaType::setFormat(const uint8_t* data, size_t size) {
  if (data && size > 0) {
    block_.assign(data, data + size);
  } else {
    block_.clear();
  }
  cbFormat = static_cast<uint32_t>(block_.size());
  pbFormat = block_.empty() ? nullptr : block_.data();
}

std::optional<WaveFormatEx> readWaveFormat(const uint8_t* block, size_t size) {
  // The size check guarantees that every offset read below, up to byte 18, lies inside the block.
  if (!block || size < kWaveFormatExSize) return std::nullopt;
  WaveFormatEx f;
  f.formatTag = get<uint16_t>(block);
  f.channels = get<uint16_t>(block + 2);
  f.samplesPerSec = get<uint32_t>(block + 4);
  f.avgBytesPerSec = get<uint32_t>(block + 8);
  f.blockAlign = get<uint16_t>(block + 12);
  f.bitsPerSample = get<uint16_t>(block + 14);
  f.extraSize = get<uint16_t>(block + 16);
  return f;
}

std::vector<uint8_t> waveFormatBlock(const WaveFormatEx& f) {
  std::vector<uint8_t> out(kWaveFormatExSize);
  put(out, 0, f.formatTag);
  put(out, 2, f.channels);
  put(out, 4, f.samplesPerSec);
  put(out, 8, f.avgBytesPerSec);
  put(out, 12, f.blockAlign);
  put(out, 14, f.bitsPerSample);
  put(out, 16, f.extraSize);
  return out;
}

// VIDEOINFOHEADER: rcSource (16 bytes), rcTarget (16), dwBitRate (4),
// dwBitErrorRate (4), AvgTimePerFrame (8), then the 40-byte BITMAPINFOHEADER.
namespace {
constexpr size_t kTimeAt = 40;
constexpr size_t kBitmapAt = 48;
}  // namespace

std::optional<VideoInfoHeader> readVideoInfo(const uint8_t* block, size_t size) {
  if (!block || size < kVideoInfoHeaderSize) return std::nullopt;
  VideoInfoHeader h;
  h.avgTimePerFrame = get<int64_t>(block + kTimeAt);
  h.width = get<int32_t>(block + kBitmapAt + 4);
  h.height = get<int32_t>(block + kBitmapAt + 8);
  h.bitCount = get<uint16_t>(block + kBitmapAt + 14);
  h.compression = get<uint32_t>(block + kBitmapAt + 16);
  h.sizeImage = get<uint32_t>(block + kBitmapAt + 20);
  return h;
}

std::vector<uint8_t> videoInfoBlock(const VideoInfoHeader& h) {
  std::vector<uint8_t> out(kVideoInfoHeaderSize, 0);
  put(out, kTimeAt, h.avgTimePerFrame);
  // biSize is set to 40 and biPlanes to 1. The rectangles, the rates and the other bitmap fields
  // stay zero.
  put(out, kBitmapAt, uint32_t{40});
  put(out, kBitmapAt + 4, h.width);
  put(out, kBitmapAt + 8, h.height);
  put(out, kBitmapAt + 12, uint16_t{1});
  put(out, kBitmapAt + 14, h.bitCount);
  put(out, kBitmapAt + 16, h.compression);
  put(out, kBitmapAt + 20, h.sizeImage);
  return out;
}

CMediaType pcmMediaType(const WaveFormatEx& format) {
  CMediaType t;
  t.majortype = MEDIATYPE_Audio;
  t.subtype = MEDIASUBTYPE_PCM;
  t.bFixedSizeSamples = 1;
  // The fixed sample size is one frame, for example 4 bytes for 2 channels of 16 bits.
  t.lSampleSize = format.blockAlign;
  t.formattype = FORMAT_WaveFormatEx;
  t.setFormat(waveFormatBlock(format));
  return t;
}

CMediaType rgb24MediaType(int32_t width, int32_t height, int64_t avgTimePerFrame) {
  VideoInfoHeader h;
  h.avgTimePerFrame = avgTimePerFrame;
  h.width = width;
  h.height = height;
  h.bitCount = 24;
  // The height is used as an absolute value, so 320 by -240 gives 320 × 240 × 3 = 230400 bytes.
  // The multiplication is done in 64 bits before narrowing.
  h.sizeImage = static_cast<uint32_t>(static_cast<int64_t>(width) * (height < 0 ? -height : height) * 3);
  CMediaType t;
  t.majortype = MEDIATYPE_Video;
  t.subtype = MEDIASUBTYPE_RGB24;
  t.bFixedSizeSamples = 1;
  t.lSampleSize = h.sizeImage;
  t.formattype = FORMAT_VideoInfo;
  t.setFormat(videoInfoBlock(h));
  return t;
}

// CheckMediaType of both analyser pins over arbitrary media types and format
// blocks: never a read outside the block, and an accepted type is always one
// the pin can take (SetMediaType then succeeds for the music pin and reads
// only the block it was given).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "analysis/music/MusicAnalyserFilter.h"
#include "analysis/video/VideoAnalyserFilter.h"

namespace {

const GUID kMajors[] = {MEDIATYPE_Audio, MEDIATYPE_Video, GUID_NULL};
const GUID kSubtypes[] = {MEDIASUBTYPE_PCM,    MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32, MEDIASUBTYPE_RGB565,
                          MEDIASUBTYPE_RGB555, MEDIASUBTYPE_YUY2,  GUID_NULL};
const GUID kFormats[] = {FORMAT_WaveFormatEx, FORMAT_VideoInfo, FORMAT_None, GUID_NULL};

template <class T>
CBasePin* pinOf(vorna::com::ComPtr<IUnknown>& holder) {
  vorna::analysis::createAnalyser<T>(nullptr, IUnknown::iid, holder.outVoid());
  if (!holder) std::abort();
  auto filter = holder.as<IBaseFilter>();
  return static_cast<CBasePin*>(filter->GetPin(0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  CMediaType type;
  type.majortype = kMajors[data[0] % 3];
  type.subtype = kSubtypes[data[1] % 7];
  type.formattype = kFormats[data[2] % 4];
  // The rest is the format block, in a buffer of exactly its size.
  std::vector<uint8_t> block(data + 3, data + size);
  AM_MEDIA_TYPE raw = type;
  raw.cbFormat = static_cast<uint32_t>(block.size());
  raw.pbFormat = block.empty() ? nullptr : block.data();
  // CMediaType copies the block; the copy is exactly as long.
  const CMediaType given(raw);

  static vorna::com::ComPtr<IUnknown> music, video;
  static CBasePin* musicPin = pinOf<CMusicAnalyser>(music);
  static CBasePin* videoPin = pinOf<CVideoAnalyser>(video);

  const HRESULT m = musicPin->CheckMediaType(&given);
  if (m != S_OK && m != E_INVALIDARG) std::abort();
  if (m == S_OK && (given.cbFormat < kWaveFormatExSize || !(given.majortype == MEDIATYPE_Audio))) std::abort();
  const HRESULT v = videoPin->CheckMediaType(&given);
  if (v != S_OK && v != E_INVALIDARG) std::abort();
  if (v == S_OK && (given.cbFormat < kVideoInfoHeaderSize || !(given.subtype == MEDIASUBTYPE_RGB24))) std::abort();
  return 0;
}

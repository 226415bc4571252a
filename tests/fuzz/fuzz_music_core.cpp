// The music analyser's core fed any format (tag, channels, rate, depth,
// alignment) and any buffers, then ended: it analyses or throws its one
// error type, never reads outside a buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/music/MusicAnalyserCore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  MusicAnalyserCore core;
  const std::string out = vorna::fuzz::scratchFolder() + "/music.desc";
  core.setOutputName(std::u16string(out.begin(), out.end()));
  core.setSourceName(u"/nonexistent-source.wav");

  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {  // a format: mostly plain PCM, sometimes any field at all
        WaveFormatEx f;
        if (in.ConsumeBool()) {
          f = pcmWaveFormat(
              in.ConsumeIntegralInRange<uint16_t>(0, 3),
              in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 96000) : in.ConsumeIntegral<uint32_t>(),
              in.ConsumeIntegralInRange<uint16_t>(0, 33));
        } else {
          f.formatTag = in.ConsumeIntegral<uint16_t>();
          f.channels = in.ConsumeIntegral<uint16_t>();
          f.samplesPerSec = in.ConsumeIntegral<uint32_t>();
          f.avgBytesPerSec = in.ConsumeIntegral<uint32_t>();
          f.blockAlign = in.ConsumeIntegral<uint16_t>();
          f.bitsPerSample = in.ConsumeIntegral<uint16_t>();
          f.extraSize = in.ConsumeIntegral<uint16_t>();
        }
        if (core.acceptFormat(&f)) core.setFormat(f);
        break;
      }
      case 1: {  // a buffer of exactly its own size
        std::vector<uint8_t> buf = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4096));
        SampleTimes t{in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>()};
        (void)core.receive(buf.data(), static_cast<int32_t>(buf.size()), in.ConsumeBool() ? &t : nullptr);
        break;
      }
      case 2:  // a missing or a negative buffer
        (void)core.receive(nullptr, in.ConsumeIntegralInRange<int32_t>(-8, 8));
        break;
      case 3: try { core.endOfStream();
        } catch (const InvalidDescriptorFilesError&) {
        }
        break;
    }
  }
  try {
    core.endOfStream();
  } catch (const InvalidDescriptorFilesError&) {
  }
  return 0;
}

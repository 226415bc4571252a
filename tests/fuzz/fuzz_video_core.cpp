// The video analyser's core fed any format fields, frames shorter or longer
// than the format asks, any pixels and any number of streams: it analyses or
// refuses, never reads outside a frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "analysis/common/InvalidDescriptorFilesError.h"
#include "analysis/video/VideoAnalyserCore.h"

namespace {

// A frame of `size` bytes: the input's pattern repeated, stirred so that
// consecutive frames differ.
std::vector<uint8_t> makeFrame(FuzzedDataProvider& in, size_t size) {
  std::vector<uint8_t> pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 64));
  if (pattern.empty()) pattern.push_back(0);
  uint32_t noise = in.ConsumeIntegral<uint32_t>();
  const uint8_t amount = in.ConsumeIntegral<uint8_t>();
  std::vector<uint8_t> frame(size);
  for (size_t i = 0; i < size; ++i) {
    noise = noise * 1664525u + 1013904223u;
    frame[i] = static_cast<uint8_t>(pattern[i % pattern.size()] + ((noise >> 24) % (amount + 1u)));
  }
  return frame;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  VideoAnalyserCore core;
  const std::string out = vorna::fuzz::scratchFolder() + "/video.desc";
  core.setOutputName(std::u16string(out.begin(), out.end()));
  core.setSourceName(u"/nonexistent-source.mp4");
  VideoFormat format;

  for (int step = 0; step < 48 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        if (in.ConsumeBool()) {  // sizes and rates near what is accepted
          format.width = in.ConsumeIntegralInRange<int32_t>(70, 200);
          format.height = in.ConsumeIntegralInRange<int32_t>(40, 160);
          format.frameDuration = in.ConsumeIntegralInRange<int64_t>(60, 2600000);
        } else {
          format.width = in.ConsumeIntegral<int32_t>();
          format.height = in.ConsumeIntegral<int32_t>();
          format.frameDuration = in.ConsumeIntegral<int64_t>();
        }
        (void)core.setFormat(format);
        break;
      case 1:
      case 2: {  // a frame of about the format's size, sometimes short or long
        const int64_t w = std::clamp<int32_t>(format.width, 0, 1 << 20),
                      h = std::clamp<int32_t>(format.height, 0, 1 << 20);
        int64_t want = w * h * 3;
        want += in.ConsumeIntegralInRange<int64_t>(-16, 16);
        if (want < 0 || want > 200 * 160 * 3 + 16) want = in.ConsumeIntegralInRange<int64_t>(0, 1024);
        std::vector<uint8_t> frame = makeFrame(in, static_cast<size_t>(want));
        SampleTimes t{in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>()};
        (void)core.receive(frame.empty() ? nullptr : frame.data(), frame.size(), &t);
        break;
      }
      case 3: try { (void)core.endOfStream();
        } catch (const InvalidDescriptorFilesError&) {
        }
        break;
    }
  }
  try {
    (void)core.endOfStream();
  } catch (const InvalidDescriptorFilesError&) {
  }
  return 0;
}

// Demo step of the video analysis: a clip made in memory (three shots, a
// skin-toned face-sized region in the first) goes through a graph to the video
// analyser module, and the cut times of its descriptor are printed.
#include <cstdio>
#include <vector>

#include "analysis/common/AnalyserInterfaces.h"
#include "analysis/common/DescriptorReader.h"
#include "host/cli.h"
#include "host/demo.h"
#include "host/graph/analyser_graph.h"
#include "host/media/frame_writer.h"

namespace vorna::host {

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 150;
constexpr int kCuts[] = {50, 100};         // first frames of shots 2 and 3
constexpr int64_t kTimePerFrame = 400000;  // 25 fps

// Frame f of the clip, bottom-up BGR24.
void drawFrame(int f, std::vector<uint8_t>& frame) {
  const int shot = f < kCuts[0] ? 0 : f < kCuts[1] ? 1 : 2;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t red, green, blue;
      if (shot == 0) {
        // A dark blue room with a skin-toned square drifting to the right.
        const int left = 50 + f / 2;
        const bool face = x >= left && x < left + 12 && y >= 50 && y < 64;
        red = face ? 220 : 30;
        green = face ? 164 : 40;
        blue = face ? 132 : 90;
      } else if (shot == 1) {
        // A bright sky gradient.
        red = static_cast<uint8_t>(150 + y / 2);
        green = static_cast<uint8_t>(190 + y / 3);
        blue = 250;
      } else {
        // Green grass with a slow brightness swell.
        red = static_cast<uint8_t>(40 + (f - kCuts[1]) / 2);
        green = static_cast<uint8_t>(140 + x / 4);
        blue = 40;
      }
      uint8_t* p = &frame[3 * (static_cast<size_t>(y) * kWidth + x)];
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

}  // namespace

void demoVideo(const DemoContext& ctx) {
  const std::string path = ctx.outDir + "/demo-video.desc";
  std::printf("== video analysis: %d frames of %d x %d at 25 fps, cuts at frames %d and %d -> %s\n", kFrames, kWidth,
              kHeight, kCuts[0], kCuts[1], path.c_str());
  // The same frames also go to a clip file, which the report's contact sheet
  // shows; the source's reading thread writes it as it draws them.
  auto reader = [&](const SourceFilter::Emit& emit) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 3);
    media::WriterSettings clipSettings;
    clipSettings.width = kWidth;
    clipSettings.height = kHeight;
    media::FrameWriter clip(ctx.outDir + "/" + kDemoVideoClip, clipSettings);
    dxt::Image picture(kWidth, kHeight);
    for (int f = 0; f < kFrames; ++f) {
      drawFrame(f, frame);
      for (int y = 0; y < kHeight; ++y) {
        const uint8_t* p = &frame[3 * static_cast<size_t>(kHeight - 1 - y) * kWidth];
        for (int x = 0; x < kWidth; ++x, p += 3) picture.at(x, y) = 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
      }
      clip.write(picture.surface());
      const SampleTimes times{f * kTimePerFrame, (f + 1) * kTimePerFrame};
      emit(frame.data(), frame.size(), &times);
    }
    clip.finish();
  };
  Progress progress("analysing the demo video", true);
  // The analysis takes the frames from memory, not from the clip file: a name
  // that names no file gives the descriptor the modification time -1.
  runAnalyser({vorna::analysis::kVideoAnalyserClsid, "video", "(made in memory)", path, 0,
               std::to_string(kWidth) + " x " + std::to_string(kHeight) + " pixels at 25 fps"},
              rgb24MediaType(kWidth, kHeight, kTimePerFrame), reader, progress);

  const Descriptor d = readDescriptorFile(path);
  const auto* cutTimes = d.records.size() == 3 ? std::get_if<std::vector<float>>(&d.records[1].payload) : nullptr;
  const auto* rows = d.records.size() == 3 ? std::get_if<std::vector<VideoTableRow>>(&d.records[2].payload) : nullptr;
  if (!cutTimes || !rows) throw CommandError(path, "the video analyser wrote an unexpected descriptor");
  std::printf("cut times (s):");
  for (float t : *cutTimes) std::printf(" %g", t);
  std::printf("\n%zu rows; skin per row:", rows->size());
  for (const VideoTableRow& row : *rows) std::printf(" %.2f", row.skin);
  std::printf("\n");
}

}  // namespace vorna::host

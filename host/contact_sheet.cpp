/*
 * Builds a PNG contact sheet for a clip. The video descriptor's cut times become a shot list, the
 * middle frame of each shot is read from the clip, and each frame becomes a captioned tile laid
 * out four across. The descriptor and the clip must agree, because tiles pair with shots by index.
 */
#include "host/contact_sheet.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/cli.h"
#include "host/plot_descriptor.h"
#include "host/shots_export.h"

namespace vorna::host {

SheetLayout writeContactSheet(const std::string& clip, const Descriptor& video, const std::string& pngPath) {
  const plot::VideoPlotData data = plot::videoPlotData(video);
  const ShotList list = shotsFromCutTimes(data.fps, data.cutTimes);
  if (list.shots.empty()) throw CommandError(pngPath, "the video descriptor holds no shot");
  std::vector<int64_t> middles;
  // Middle frame, rounded down: a shot starting at frame 100 with 51 frames gives 125.
  for (const Shot& shot : list.shots) middles.push_back(shot.firstFrame + shot.frameCount / 2);
  std::vector<dxt::Image> frames = readFramesAt(clip, middles);
  // A short read would misalign captions and frames, so any count mismatch is an error.
  if (frames.size() != middles.size()) {
    throw CommandError(clip, "holds " + std::to_string(frames.size()) + " of the " + std::to_string(middles.size()) +
                                 " shots its descriptor names");
  }
  constexpr int kTileWidth = 320;
  // Keeps the first frame's aspect: 1920x1080 gives 320*1080/1920 = 180; a zero width falls back
  // to 240.
  const int tileHeight =
      frames[0].width() > 0 ? std::max(1, kTileWidth * frames[0].height() / frames[0].width()) : kTileWidth * 3 / 4;
  std::vector<SheetTile> tiles;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Shot& shot = list.shots[i];
    char caption[120];
    std::snprintf(caption, sizeof caption, "shot %zu  %.2f\xE2\x80\x93%.2f s  (frame %lld)", i + 1,
                  shot.firstFrame / list.rate, (shot.firstFrame + shot.frameCount) / list.rate,
                  static_cast<long long>(middles[i]));
    tiles.push_back({std::move(frames[i]), caption});
  }
  const SheetLayout layout = sheetLayout(tiles.size(), 4, kTileWidth, tileHeight);
  writePictureSheet(tiles, layout,
                    "Contact sheet: " + std::filesystem::path(clip).filename().string() + ", " +
                        std::to_string(tiles.size()) + " shot" + (tiles.size() == 1 ? "" : "s"),
                    pngPath);
  return layout;
}

}  // namespace vorna::host

// The demo's last step: a small report of what the demo made, in
// OUTDIR/report/: the plots of the music and video descriptors, a contact
// sheet of the video demo's shots, its shot lists, a few rendered looks side
// by side, and index.html (plain HTML, relative links, opens from disk).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/contact_sheet.h"
#include "host/demo.h"
#include "host/descriptor_file.h"
#include "host/media/frame_reader.h"
#include "host/output_file.h"
#include "host/picture_sheet.h"
#include "host/plot_descriptor.h"
#include "host/shots_export.h"

namespace vorna::host {

namespace {

namespace fsys = std::filesystem;

// The looks sheet holds the clip's own frame plus at most this many effect frames; further looks
// still appear in the page's link list but not in looks.png.
constexpr size_t kMaxLooks = 7;  // beside the original

// Escapes the four characters that would end a double-quoted attribute or start markup, so file
// names and captions can go both into attributes and into text; single quotes pass through, which
// works because every attribute written here is double-quoted.
std::string html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Each picture also links to itself, so a click opens it at full size; the width and height let
// the page reserve space before loading, and the CSS height:auto keeps the aspect when max-width
// shrinks it.
std::string img(const std::string& src, int width, int height, const std::string& alt) {
  return "<p><a href=\"" + html(src) + "\"><img src=\"" + html(src) + "\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" alt=\"" + html(alt) + "\"></a></p>\n";
}

std::string link(const std::string& href, const std::string& text) {
  return "<a href=\"" + html(href) + "\">" + html(text) + "</a>";
}

// snprintf with a precision argument, e.g. fixed(119.6, 0) gives "120" and fixed(12.3456, 2) gives
// "12.35"; a value too long for the buffer is cut short, not overrun.
std::string fixed(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The rendered looks of the effects step: demo-film-*, demo-text-*, demo-image-* videos.
std::vector<std::string> renderedLooks(const std::string& outDir) {
  // Only file names are kept, since the page links to them as "../NAME" from report/.
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder yield an empty list instead of
  // throwing, and the page then says no effect was rendered.
  for (const auto& entry : fsys::directory_iterator(outDir, ec)) {
    const std::string name = entry.path().filename().string();
    // rfind(prefix, 0) == 0 is a starts-with test: it only tries a match at position 0.
    const bool look =
        name.rfind("demo-film-", 0) == 0 || name.rfind("demo-text-", 0) == 0 || name.rfind("demo-image-", 0) == 0;
    // The extension must be exactly ".mp4", so a name ending ".MP4" is left out.
    if (look && entry.path().extension() == ".mp4" && entry.is_regular_file()) names.push_back(name);
  }
  // Directory order is unspecified; sorting keeps the list, which looks make the sheet and the
  // page the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// The middle frame of the clip and of each look, side by side; the layout, or
// nothing when there is no look to show.
std::optional<SheetLayout> writeLooks(const std::string& outDir, const std::vector<std::string>& looks,
                                      const std::string& png) {
  // With no look no sheet is written, and the caller prints a plain note instead of an image.
  if (looks.empty()) return std::nullopt;
  std::vector<SheetTile> tiles;
  // The original is always tile 0, so its size sets every tile's height below and the looks follow
  // in sorted order.
  std::vector<std::string> sources = {"demo-clip.mp4"};
  // E.g. ten looks give 1 + 7 = 8 sources.
  sources.insert(sources.end(), looks.begin(), looks.begin() + std::min(looks.size(), kMaxLooks));
  for (const auto& name : sources) {
    const std::string path = outDir + "/" + name;
    // Each file is opened once to count frames and again by readFramesAt; integer halving means
    // 150 frames give frame 75.
    const int64_t middle = media::FrameReader(path).frameCount() / 2;
    auto frames = readFramesAt(path, {middle});
    if (frames.empty()) throw CommandError(path, "has no frame " + std::to_string(middle));
    // Drops the extension and the five characters "demo-", so "demo-film-x.mp4" is captioned
    // "film-x".
    std::string caption = name == "demo-clip.mp4" ? "original" : fsys::path(name).stem().string().substr(5);
    tiles.push_back({std::move(frames[0]), caption + "  (frame " + std::to_string(middle) + ")"});
  }
  const dxt::Image& first = tiles[0].picture;
  // Tiles are 320 pixels wide with the first frame's aspect: a 160 x 120 original gives 320 * 120
  // / 160 = 240; both max(1, ...) keep a zero width from dividing and the height from reaching
  // zero.
  const int tileHeight = std::max(1, 320 * first.height() / std::max(1, first.width()));
  const SheetLayout layout = sheetLayout(tiles.size(), 4, 320, tileHeight);
  writePictureSheet(tiles, layout, "Looks side by side: the same frame of the demo clip through each effect", png);
  // The layout is returned so the page can give looks.png its exact pixel size.
  return layout;
}

}  // namespace

// Reads the two descriptors earlier demo steps wrote in ctx.outDir, writes every picture and shot
// list into report/, and only then builds index.html, so the page's counts and image sizes come
// from the same data as the files. A missing or damaged input throws before any picture is
// written.
void demoReport(const DemoContext& ctx) {
  const std::string dir = ctx.outDir + "/report";
  std::error_code ec;
  // An existing folder is no error, so a rerun overwrites the previous report's files.
  fsys::create_directories(dir, ec);
  if (ec) throw CommandError(dir, ec.message());

  const std::string musicDesc = ctx.outDir + "/demo-music.desc";
  const std::string videoDesc = ctx.outDir + "/demo-video.desc";
  const std::string videoClip = ctx.outDir + "/" + kDemoVideoClip;
  const Descriptor music = loadDescriptor(musicDesc);
  const Descriptor video = loadDescriptor(videoDesc);

  plot::writeDescriptorPlot(music, "demo-music.desc", dir + "/music-plot.png");
  plot::writeDescriptorPlot(video, "demo-video.desc", dir + "/video-plot.png");
  // The contact sheet's layout is kept for the width and height of its img tag.
  const SheetLayout sheet = writeContactSheet(videoClip, video, dir + "/contact-sheet.png");
  const plot::VideoPlotData videoData = plot::videoPlotData(video);
  // The shots come from the same cut times as the plot, so the shot count on the page matches the
  // EDL and OTIO files.
  const ShotList shots = shotsFromCutTimes(videoData.fps, videoData.cutTimes);
  // The clip sits one folder above report/; a relative link keeps the page working when opened
  // from disk.
  const std::string clipFromReport = std::string("../") + kDemoVideoClip;
  writeShotList(dir + "/shots.edl", shots, videoClip);
  writeShotList(dir + "/shots.otio", shots, videoClip);
  const std::vector<std::string> looks = renderedLooks(ctx.outDir);
  const auto looksLayout = writeLooks(ctx.outDir, looks, dir + "/looks.png");

  const plot::MusicPlotData musicData = plot::musicPlotData(music);
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>vorna demo report</title>\n"
      "<style>\nbody { font-family: sans-serif; margin: 2em auto; max-width: 1620px; padding: 0 1em; color: #222; }\n"
      "img { max-width: 100%; height: auto; border: 1px solid #ccc; }\ncode { background: #f2f2f2; }\n</style>\n"
      "</head>\n<body>\n<h1>vorna demo report</h1>\n"
      "<p>What <code>vorna demo</code> made in this folder's parent, on media it made in memory.</p>\n";

  // Tempo is shown to a whole bpm and the length to hundredths of a second.
  page += "<h2>Music analysis</h2>\n<p>" + link("../demo-music.desc", "demo-music.desc") + ": " +
          fixed(musicData.tempo, 0) + " bpm, " + fixed(musicData.endTime, 2) + " s, " +
          std::to_string(musicData.beatTimes.size()) + " full-band and " + std::to_string(musicData.highTimes.size()) +
          " high-band beats. Loudness levels on top, then the beats as stems whose height is their strength.</p>\n";
  page += img("music-plot.png", plot::kPlotWidth, plot::kPlotHeight, "Plot of the music descriptor");

  page += "<h2>Video analysis</h2>\n<p>" + link("../demo-video.desc", "demo-video.desc") + " of the clip " +
          link(clipFromReport, kDemoVideoClip) + ": " + fixed(videoData.fps, 0) + " fps, " +
          std::to_string(shots.shots.size()) + " shots, " + std::to_string(videoData.rows.size()) +
          " half-second rows. Brightness, activity, quality and skin over time with the cuts in red; below, each "
          "row's twelve zone colours as they sit in the picture.</p>\n";
  page += img("video-plot.png", plot::kPlotWidth, plot::kPlotHeight, "Plot of the video descriptor");
  page += "<h3>Contact sheet</h3>\n<p>One frame from the middle of each shot.</p>\n";
  page += img("contact-sheet.png", sheet.width(), sheet.height(), "Contact sheet, one frame per shot");
  page += "<p>The shot list for editors: " + link("shots.edl", "shots.edl") + " (CMX 3600) and " +
          link("shots.otio", "shots.otio") + " (OpenTimelineIO).</p>\n";

  page += "<h2>Effects</h2>\n";
  // looksLayout is empty exactly when looks is empty.
  if (looksLayout) {
    page += "<p>The middle frame of " + link("../demo-clip.mp4", "demo-clip.mp4") + " and of " +
            std::to_string(std::min(looks.size(), kMaxLooks)) + " rendered looks.</p>\n";
    page += img("looks.png", looksLayout->width(), looksLayout->height(), "Rendered looks side by side");
  } else {
    page += "<p>No effect was rendered.</p>\n";
  }
  // The list names every look found, including those past kMaxLooks that the sheet left out.
  if (!looks.empty()) {
    page += "<ul>\n";
    for (const auto& name : looks) page += "<li>" + link("../" + name, name) + "</li>\n";
    page += "</ul>\n";
  }
  page += "</body>\n</html>\n";
  const std::string index = dir + "/index.html";
  writeTextFile(index, page);
  // The path is printed only after the page was written.
  std::printf("== report: %s\n", index.c_str());
}

}  // namespace vorna::host

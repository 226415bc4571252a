// The render path end to end through the host library: FFmpeg in, a test
// effect object driven through its interfaces, FFmpeg out.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdlib>

#include "host/cli.h"
#include "host/media/frame_encoder.h"
#include "host/media/frame_reader.h"
#include "host/media/probe.h"
#include "host/render.h"
#include "render_test_effect.h"
#include "support/TestSupport.h"

namespace vorna::test {
namespace {

using host::Error;
using host::media::FrameReader;

void ffmpeg(std::vector<std::string> args) {
  // -y lets a run overwrite an existing file, and -v error keeps stderr to real errors only.
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
  RunResult r = runProgram(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

// Reads until the reader reports no more frames, copying the reused image into the vector each
// time.
std::vector<dxt::Image> readAll(const std::string& path) {
  FrameReader reader(path);
  std::vector<dxt::Image> frames;
  dxt::Image f;
  while (reader.read(f)) frames.push_back(f);
  return frames;
}

// Exit code and message of a failed render.
Error renderError(InvertEffect& effect, const std::string& in, const std::string& out) {
  // The caught Error is returned. If the render succeeds instead, a failure is recorded and an
  // Error with empty text and code 0 is returned, so the caller's checks fail too.
  try {
    host::renderFrames(effect, in, out, true);
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "render of " << in << " to " << out << " succeeded";
  return Error("", "", 0);
}

class RenderPipeline : public ::testing::Test {
 protected:
  TempDir dir;
  std::string at(const std::string& name) const { return (dir / name).string(); }

  // 5 RGBA frames, 32 x 24, alpha about half.
  void makePngSequence() {
    // 5 frames per second for 1 s gives 5 frames. Alpha scaled by 0.5 lands near 128, which the
    // test checks as 100 to 150.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1,format=rgba,colorchannelmixer=aa=0.5",
            at("in_%04d.png")});
  }
  // 6 frames of H.264 at 64 x 48 with AAC audio.
  void makeH264Clip(const std::string& name, const std::string& size = "64x48") {
    // 10 frames per second for 0.6 s gives 6 frames. -shortest ends the file with the shorter
    // stream.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=10:duration=0.6", "-f", "lavfi", "-i",
            "sine=frequency=440:duration=0.6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
            at(name)});
  }
};

TEST_F(RenderPipeline, PngSequenceKeepsCountSizeAndAlphaAndGetsProgressZeroToOne) {
  makePngSequence();
  InvertEffect effect;
  // Progress runs as i / (frames − 1): with 5 frames it steps by 0.25 from 0 to 1.
  host::RenderSummary s = host::renderFrames(effect, at("in_%04d.png"), at("out_%03d.png"), true);
  EXPECT_EQ(s.frames, 5);
  EXPECT_EQ(s.width, 32);
  EXPECT_EQ(s.height, 24);
  EXPECT_EQ(effect.progress, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

  // Only the numbered files appear: no temporary folder is left behind.
  std::vector<std::string> names = listDir(dir.path());
  // The input files are dropped from the listing so only the outputs are compared.
  std::erase_if(names, [](const std::string& n) { return n.rfind("in_", 0) == 0; });
  EXPECT_EQ(names,
            (std::vector<std::string>{"out_001.png", "out_002.png", "out_003.png", "out_004.png", "out_005.png"}));

  std::vector<dxt::Image> in = readAll(at("in_%04d.png"));
  std::vector<dxt::Image> out = readAll(at("out_%03d.png"));
  ASSERT_EQ(in.size(), 5u);
  ASSERT_EQ(out.size(), 5u);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i].width(), 32);
    ASSERT_EQ(out[i].height(), 24);
    for (size_t k = 0; k < in[i].pixels().size(); ++k) {
      const uint32_t a = in[i].pixels()[k] >> 24;
      ASSERT_GT(a, 100u);
      ASSERT_LT(a, 150u);  // the source's alpha, not 255
      // The effect output must equal the input with the RGB bits flipped and alpha untouched. PNG
      // is lossless, so the match is exact.
      ASSERT_EQ(out[i].pixels()[k], in[i].pixels()[k] ^ 0x00FFFFFFu) << "frame " << i << " sample " << k;
    }
  }
}

TEST_F(RenderPipeline, RawArgbFramesReachTheEffectUnchangedAndAreCountedBeforeTheSecond) {
  // NUT states no frame count: it is counted beside the set-up, and the
  // pictures, ARGB32 already, reach the effect without a conversion.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=5:duration=1,format=rgba,colorchannelmixer=aa=0.5", "-c:v",
          "rawvideo", "-pix_fmt", "bgra", at("raw.nut")});
  const std::vector<dxt::Image> in = readAll(at("raw.nut"));
  ASSERT_EQ(in.size(), 5u);
  // Both a video and a sequence output get progress 0.25 on the second frame. That needs the total
  // of 5, so the frames were counted before that frame was rendered.
  for (const char* output : {"out.mkv", "out_%03d.png"}) {
    SCOPED_TRACE(output);
    InvertEffect effect;
    EXPECT_EQ(host::renderFrames(effect, at("raw.nut"), at(output), true).frames, 5);
    EXPECT_EQ(effect.progress, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));
  }
  // Only the lossless PNG sequence is compared pixel by pixel. The Matroska output is checked by
  // count only.
  const std::vector<dxt::Image> out = readAll(at("out_%03d.png"));
  ASSERT_EQ(out.size(), 5u);
  for (size_t i = 0; i < in.size(); ++i) {
    ASSERT_EQ(out[i].pixels().size(), in[i].pixels().size());
    for (size_t k = 0; k < in[i].pixels().size(); ++k) {
      ASSERT_EQ(out[i].pixels()[k], in[i].pixels()[k] ^ 0x00FFFFFFu) << "frame " << i << " sample " << k;
    }
  }
}

TEST_F(RenderPipeline, H264ClipToVideoContainersKeepsFramesSizeAndAudio) {
  makeH264Clip("clip.mp4");
  FrameReader probe(at("clip.mp4"));
  EXPECT_EQ(probe.frameCount(), 6);
  EXPECT_FALSE(probe.hasAlpha());
  std::vector<dxt::Image> in = readAll(at("clip.mp4"));
  ASSERT_EQ(in.size(), 6u);
  // A source without alpha reads back fully opaque.
  for (uint32_t p : in[0].pixels()) ASSERT_EQ(p >> 24, 255u);  // no source alpha: opaque

  for (const char* name : {"out.mp4", "out.mkv", "out.mov"}) {
    SCOPED_TRACE(name);
    InvertEffect effect;
    host::RenderSummary s = host::renderFrames(effect, at("clip.mp4"), at(name), true);
    EXPECT_EQ(s.frames, 6);
    // With 6 frames, progress steps by 1/5 = 0.2.
    EXPECT_EQ(effect.progress, (std::vector<float>{0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f}));
    // The audio track is carried into every container.
    EXPECT_TRUE(host::media::probeMedia(at(name)).hasAudio);
    FrameReader reader(at(name));
    EXPECT_EQ(reader.frameCount(), 6);
    std::vector<dxt::Image> out = readAll(at(name));
    ASSERT_EQ(out.size(), 6u);
    ASSERT_EQ(out[3].width(), 64);
    ASSERT_EQ(out[3].height(), 48);
    // Lossy both ways, so the inverted picture comes back only close.
    double error = 0;
    // Only the green channel of frame 3 is compared. The mean absolute difference per pixel must
    // stay under 8.
    for (size_t k = 0; k < out[3].pixels().size(); ++k) {
      const uint32_t expected = in[3].pixels()[k] ^ 0x00FFFFFFu;
      error += std::abs(static_cast<int>((out[3].pixels()[k] >> 8) & 0xFF) - static_cast<int>((expected >> 8) & 0xFF));
    }
    EXPECT_LT(error / static_cast<double>(out[3].pixels().size()), 8.0);
  }
}

TEST_F(RenderPipeline, AudioTheContainerCannotHoldIsReencodedInStepAndOddSizesArePaddedTo420) {
  // FFV1 + PCM in Matroska, the sound starting 0.3 s after the picture: MP4
  // takes neither PCM nor odd 4:2:0 sizes as they are.
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=33x25:rate=10:duration=0.6", "-itsoffset", "0.3", "-f", "lavfi", "-i",
          "sine=duration=0.6", "-c:v", "ffv1", "-c:a", "pcm_s16le", at("clip.mkv")});
  FrameReader counted(at("clip.mkv"));  // Matroska keeps no count: counted by packets
  EXPECT_EQ(counted.frameCount(), 6);
  InvertEffect effect;
  // The PCM audio and the odd 33 x 25 picture both have to be changed for MP4, yet all 6 frames
  // still come through.
  EXPECT_EQ(host::renderFrames(effect, at("clip.mkv"), at("out.mp4"), true).frames, 6);
  std::vector<dxt::Image> out = readAll(at("out.mp4"));
  ASSERT_EQ(out.size(), 6u);
  // 4:2:0 needs even sides: padded by one column and row repeating the edge.
  ASSERT_EQ(out[0].width(), 34);
  ASSERT_EQ(out[0].height(), 26);
  RunResult format = runProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "stream=pix_fmt",
                                 "-of", "csv=p=0", at("out.mp4")});
  EXPECT_EQ(format.out, "yuv420p\n");
  auto green = [](uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); };
  // Every sixth row, the padded column 33 must stay within 40 green steps of column 32. The next
  // loop does the same for row 25 against row 24.
  for (int y = 0; y < 25; y += 6) EXPECT_NEAR(green(out[0].at(33, y)), green(out[0].at(32, y)), 40) << y;
  for (int x = 0; x < 33; x += 6) EXPECT_NEAR(green(out[0].at(x, 25)), green(out[0].at(x, 24)), 40) << x;

  RunResult probe = runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,start_time", "-of", "csv=p=0", at("out.mp4")});
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  // Lines read "codec_name,start_time", so the start time is parsed right after the 4 characters
  // of "aac,". Starting near 0.3 s shows the audio offset survived the re-encode.
  const size_t aac = probe.out.find("aac,");
  ASSERT_NE(aac, std::string::npos) << probe.out;
  const double start = std::atof(probe.out.c_str() + aac + 4);
  EXPECT_NEAR(start, 0.3, 0.05) << probe.out;
}

// With one frame, frames − 1 is 0, and the single progress value is 0.
TEST_F(RenderPipeline, SinglePictureGetsProgressZero) {
  ffmpeg({"-f", "lavfi", "-i", "testsrc=size=16x8", "-frames:v", "1", at("in.png")});
  InvertEffect effect;
  EXPECT_EQ(host::renderFrames(effect, at("in.png"), at("out.png"), true).frames, 1);
  EXPECT_EQ(effect.progress, std::vector<float>{0.0f});
  std::vector<dxt::Image> in = readAll(at("in.png"));
  std::vector<dxt::Image> out = readAll(at("out.png"));
  ASSERT_EQ(out.size(), 1u);
  // Pixel 5 is enough to show that the single picture went through the effect.
  EXPECT_EQ(out[0].pixels()[5], in[0].pixels()[5] ^ 0x00FFFFFFu);
}

// FailAt makes the effect fail at the given frame, while -1 cases fail for other reasons. Each
// case must leave the listing as before, including the old output named as the target.
TEST_F(RenderPipeline, FailuresLeaveNoOutputAndKeepAnOldOne) {
  makePngSequence();
  writeText(dir / "old.mp4", "old");
  const std::vector<std::string> before = listDir(dir.path());
  struct Case {
    std::string input, output;
    int failAt, exitCode;
    std::vector<std::string> inMessage;
  } cases[] = {
      {"in_%04d.png", "old.mp4", 2, host::kExitFailure, {"frame 2 of 5", "E_FAIL (test failure)"}},
      {"in_%04d.png", "seq_%04d.png", 3, host::kExitFailure, {"frame 3 of 5", "E_FAIL"}},
      {"in_%04d.png", "one.png", -1, host::kExitUsage, {"single picture", "5 frames"}},
      {"in_%04d.png", "out.xyz", -1, host::kExitUsage, {"out.xyz", "cannot tell the output format"}},
      {"missing.mp4", "out.mp4", -1, host::kExitFailure, {"missing.mp4"}},
      {"old.mp4", "out.mp4", -1, host::kExitFailure, {"old.mp4"}},  // not media
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " -> " + c.output);
    InvertEffect effect;
    // The property is set by name from a "Name=value" string, as --set does.
    host::applySet(effect, "FailAt=" + std::to_string(c.failAt));
    Error e = renderError(effect, at(c.input), at(c.output));
    EXPECT_EQ(e.exitCode(), c.exitCode);
    for (const auto& part : c.inMessage) EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    EXPECT_EQ(listDir(dir.path()), before);
  }
  // old.mp4 still holds its 3 bytes of "old", so the failed render into it did not replace it.
  EXPECT_EQ(readFile(dir / "old.mp4").size(), 3u);
}

}  // namespace
// One encoded frame of a raw encoder: the planes back to back.
std::vector<uint8_t> encodeRaw(const dxt::Image& frame, AVPixelFormat format) {
  // The rawvideo encoder's packet holds the converted planes back to back, so the returned bytes
  // are the converted frame itself.
  host::media::EncoderSetup setup;
  setup.codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  setup.format = format;
  setup.width = frame.width();
  setup.height = frame.height();
  host::media::FrameEncoder encoder("test", setup);
  std::vector<uint8_t> got;
  // The frame is encoded with timestamp 0, and each packet's bytes are copied into got.
  encoder.encode(frame.surface(), 0, [&](AVPacket* p) { got.assign(p->data, p->data + p->size); });
  return got;
}

TEST(FrameEncoderConversion, LargeFramesConvertedOnThreadsMatchOneThread) {
  // 640 x 360 and more are converted in bands on several threads (formats
  // other than 4:2:0 go through swscale).
  const int w = 640, h = 360;
  dxt::Image frame(w, h);
  uint32_t seed = 12345;
  // A linear congruential sequence from a fixed seed fills every pixel, alpha included, with the
  // same values on every run.
  for (uint32_t& px : frame.pixels()) px = seed = seed * 1664525u + 1013904223u;
  const std::vector<uint8_t> got = encodeRaw(frame, AV_PIX_FMT_YUV444P);

  // 4:4:4 output is three full planes of w × h bytes.
  std::vector<uint8_t> want(static_cast<size_t>(w) * h * 3);
  SwsContext* one =
      sws_getContext(w, h, AV_PIX_FMT_RGB32, w, h, AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  ASSERT_NE(one, nullptr);
  // AV_PIX_FMT_RGB32 is a native-endian 0xAARRGGBB word, the layout of the image's uint32_t
  // pixels, so 4 bytes per pixel make the stride.
  const uint8_t* src[4] = {reinterpret_cast<const uint8_t*>(frame.data()), nullptr, nullptr, nullptr};
  const int srcStride[4] = {w * 4, 0, 0, 0};
  // The planes are laid out back to back, matching the raw encoder's packet.
  uint8_t* dst[4] = {want.data(), want.data() + w * h, want.data() + 2 * w * h, nullptr};
  const int dstStride[4] = {w, w, w, 0};
  sws_scale(one, src, srcStride, 0, h, dst, dstStride);
  sws_freeContext(one);
  // Band conversion on threads must match a single sws_scale pass byte for byte.
  EXPECT_TRUE(got == want);
}

// 4:2:0 is BT.601 in limited range, each chroma sample from the mean of its
// 2x2 pixels: luma within one step of the exact value, chroma within two
// (the means are rounded to 8 bits before the matrix); an odd frame is padded
// by repeating its last column and row.
TEST(FrameEncoderConversion, FourTwoZeroFollowsTheLimitedRangeFormula) {
  // The sizes are an even frame, an odd one and the smallest. For 67 x 35: cw = 34 and ch = 18, pw
  // × ph = 68 × 36, so the size is 2448 + 2 × 612 = 3672 bytes.
  for (const auto& size : {std::pair{64, 36}, std::pair{67, 35}, std::pair{1, 1}}) {
    const int w = size.first, h = size.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    dxt::Image frame(w, h);
    uint32_t seed = 777;
    for (uint32_t& px : frame.pixels()) px = seed = seed * 1664525u + 1013904223u;
    const std::vector<uint8_t> got = encodeRaw(frame, AV_PIX_FMT_YUV420P);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;  // the padded frame's chroma size
    const int pw = cw * 2, ph = ch * 2;
    ASSERT_EQ(got.size(), static_cast<size_t>(pw * ph + 2 * cw * ch));
    auto channel = [&](int x, int y, int shift) {
      // Coordinates are clamped to the last column and row, which models the padding by
      // repetition.
      return static_cast<double>((frame.at(std::min(x, w - 1), std::min(y, h - 1)) >> shift) & 0xFF);
    };
    int worst = 0, worstChroma = 0;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const double r = channel(x, y, 16), g = channel(x, y, 8), b = channel(x, y, 0);
        // Limited-range luma: black maps to 16 and white to 16 + 219 = 235.
        const double exact = 16 + 219.0 / 255 * (0.299 * r + 0.587 * g + 0.114 * b);
        // Subtracting 0.5 before ceil counts an error of up to 0.5 as 0 steps, and an error of up
        // to 1.5 as 1 step.
        worst = std::max(worst, static_cast<int>(std::ceil(std::abs(got[y * pw + x] - exact) - 0.5)));
      }
    }
    for (int y = 0; y < ch; ++y) {
      for (int x = 0; x < cw; ++x) {
        double r = 0, g = 0, b = 0;
        for (int k = 0; k < 4; ++k) {
          // k % 2 picks the column and k / 2 the row within the 2 x 2 block, and each pixel adds a
          // quarter.
          r += channel(2 * x + k % 2, 2 * y + k / 2, 16) / 4;
          g += channel(2 * x + k % 2, 2 * y + k / 2, 8) / 4;
          b += channel(2 * x + k % 2, 2 * y + k / 2, 0) / 4;
        }
        // Chroma is centred on 128 and scaled by 224/255.
        const double u = 128 + 224.0 / 255 * (-0.168736 * r - 0.331264 * g + 0.5 * b);
        const double v = 128 + 224.0 / 255 * (0.5 * r - 0.418688 * g - 0.081312 * b);
        // The U plane follows the pw × ph luma plane, and V follows U's cw × ch bytes.
        const uint8_t* planeU = got.data() + pw * ph;
        const uint8_t* planeV = planeU + cw * ch;
        worstChroma = std::max(worstChroma, static_cast<int>(std::ceil(std::abs(planeU[y * cw + x] - u) - 0.5)));
        worstChroma = std::max(worstChroma, static_cast<int>(std::ceil(std::abs(planeV[y * cw + x] - v) - 0.5)));
      }
    }
    EXPECT_LE(worst, 1);
    EXPECT_LE(worstChroma, 2);
  }
}

}  // namespace vorna::test

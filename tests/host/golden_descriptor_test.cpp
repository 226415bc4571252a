// vorna analyse writes the same descriptors byte for byte as the analysis
// wrote when the files in tests/data/golden were made. Each case analyses in
// a process of its own (the music analysis keeps process-wide state) from a
// copy of the source whose modification time is fixed here, since the
// descriptor's header stores it.
//
// VORNA_WRITE_GOLDEN=1 rewrites the expected files instead of comparing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vorna::test::readFile;
using vorna::test::runVorna;
using vorna::test::TempDir;

constexpr time_t kSourceTime = 1262304000;  // 2010-01-01 00:00:00 UTC

struct GoldenCase {
  const char* kind;      // "music" or "video"
  const char* source;    // in tests/data/golden
  int bufferFrames;      // music: --buffer-frames, 0 for the default
  const char* expected;  // in tests/data/golden
};

const GoldenCase kCases[] = {
    {"music", "beat-mono16.wav", 0, "beat-mono16.desc"},
    {"music", "beat-mono16.wav", 1000, "beat-mono16-b1000.desc"},
    {"music", "beat-stereo8.wav", 441, "beat-stereo8-b441.desc"},
    {"video", "clip-ffv1.mkv", 0, "clip-ffv1.desc"},
};

std::vector<std::string> registryArgs();

TEST(GoldenDescriptor, AnalyseWritesTheKeptDescriptorsByteForByte) {
  const fs::path golden = vorna::test::dataDir() / "golden";
  const bool rewrite = std::getenv("VORNA_WRITE_GOLDEN") != nullptr;
  for (const GoldenCase& c : kCases) {
    SCOPED_TRACE(c.expected);
    TempDir dir;
    const fs::path source = dir / c.source;
    fs::copy_file(golden / c.source, source);
    const utimbuf times{kSourceTime, kSourceTime};
    ASSERT_EQ(utime(source.c_str(), &times), 0);

    const fs::path out = dir / "out.desc";
    std::vector<std::string> args = registryArgs();
    for (const char* a : {"--quiet", "analyse", c.kind, source.c_str(), "-o", out.c_str()}) args.push_back(a);
    if (c.bufferFrames > 0) {
      args.push_back("--buffer-frames");
      args.push_back(std::to_string(c.bufferFrames));
    }
    const auto r = runVorna(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (rewrite) {
      fs::copy_file(out, golden / c.expected, fs::copy_options::overwrite_existing);
      continue;
    }
    EXPECT_EQ(readFile(out), readFile(golden / c.expected));
  }
}

std::vector<std::string> registryArgs() { return {"--registry", vorna::test::analyserRegistry()}; }

}  // namespace

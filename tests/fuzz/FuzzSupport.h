// Helpers the fuzz targets share: a private scratch folder for the files a
// target has to write, and raw UTF-16 strings straight from the input.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorna::fuzz {

// A folder of this process, made on first use and removed at exit.
inline const std::string& scratchFolder() {
  // Kept for the whole process: the exit handler still needs it after the
  // static destructors have run.
  static const std::string* folder = [] {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/vorna-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) abort();
    auto* kept = new std::string(tmpl);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return kept;
  }();
  return *folder;
}

// Any code units, unpaired surrogates and NULs included: a length from the
// input's end, then that many little-endian units from its front (so a seed
// file can start with UTF-16LE text).
inline std::u16string consumeU16(FuzzedDataProvider& in, size_t maxUnits) {
  const size_t n = in.ConsumeIntegralInRange<size_t>(0, maxUnits);
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(2 * n);
  std::u16string s;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) s.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return s;
}

// Floats of every kind: ordinary values from a range now and then, else any
// bit pattern (infinities, not-a-numbers, denormals).
inline float consumeAnyFloat(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange<float>(-4.0f, 4.0f);
  uint32_t bits = in.ConsumeIntegral<uint32_t>();
  float f;
  __builtin_memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace vorna::fuzz

// The host's property-bag parser on arbitrary text, then the parsed entries
// loaded into each effect object through the host's bag path (the values read
// by the types of the object's type information, loaded through its
// IPersistPropertyBag): a usage error naming the source, or values put.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzEffects.h"
#include "host/cli.h"
#include "host/render.h"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    auto entries = host::parseBag(text, "fuzz.bag");
    for (const auto& e : entries) {
      if (e.line < 1 || e.name.empty()) __builtin_trap();
    }
    host::EffectClient effect;
    fuzz::makeEffect(data[0] % fuzz::kEffectCount, &effect);
    host::applyBag(effect, entries, "fuzz.bag");
  } catch (const host::CommandError& e) {
    if (e.exitCode() != host::kExitUsage || std::string_view(e.what()).find("fuzz.bag") == std::string_view::npos)
      __builtin_trap();
  }
  return 0;
}

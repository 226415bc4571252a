// The host's property-bag parser on arbitrary text, then the parsed entries
// applied to each effect: a usage error naming the source, or values put.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/cli.h"
#include "host/effects_catalog.h"
#include "host/render.h"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto catalog = host::effectCatalog();
  const auto& info = catalog[data[0] % catalog.size()];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    auto entries = host::parseBag(text, "fuzz.bag");
    for (const auto& e : entries) {
      if (e.line < 1 || e.name.empty()) __builtin_trap();
    }
    auto effect = info.create();
    host::applyBag(*effect, entries, "fuzz.bag");
  } catch (const host::CommandError& e) {
    if (e.exitCode() != host::kExitUsage || std::string_view(e.what()).find("fuzz.bag") == std::string_view::npos)
      __builtin_trap();
  }
  return 0;
}

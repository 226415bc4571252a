// The registry file parser: any text gives a tree or one error line, never a
// crash; a tree that was read writes back to a text that reads as the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/com/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto tree = vorna::com::RegistryTree::parse(text, "fuzz", &error);
  if (!tree) {
    if (error.empty() || error.find('\n') != std::string::npos) std::abort();
    return 0;
  }
  const std::string written = tree->serialize();
  const auto again = vorna::com::RegistryTree::parse(written, "fuzz", &error);
  if (!again || !(*again == *tree) || again->serialize() != written) std::abort();
  // Lookups with paths taken from the input.
  const size_t cut = text.find('\n');
  const std::string_view path = text.substr(0, cut == std::string_view::npos ? text.size() : cut);
  (void)tree->find(path);
  (void)tree->value(path, path);
  return 0;
}

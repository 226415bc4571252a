// The descriptor reader on arbitrary bytes: a DescriptorError or a parse,
// never a read outside the data.
#include <cstddef>
#include <cstdint>

#include "analysis/common/DescriptorReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    Descriptor d = parseDescriptor(data, size);
    // Every record the reader returns lies inside the data.
    for (const auto& r : d.records) {
      if (r.offset + 8 > size) __builtin_trap();
    }
  } catch (const DescriptorError& e) {
    if (e.offset > size) __builtin_trap();
  }
  return 0;
}

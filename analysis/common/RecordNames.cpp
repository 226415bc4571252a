#include "analysis/common/RecordNames.h"

#include <cstddef>

// Id 2 is "a9": the table is not a plain sequence.
RecordNames::RecordNames() : names_{"a1", "a2", "a9", "a3", "a4", "a5", "a6", "a7", "a8", "v1", "v2", "v3", "v4"} {}

const char* RecordNames::name(int id) const {
  if (id < 0 || id >= kCount) return nullptr;
  return names_[static_cast<size_t>(id)];
}

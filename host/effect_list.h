// The effects' help listing (vorna render --list-effects).
#pragma once

#include <cstdio>

namespace vorna::host {

// Prints every effect of the catalogue with its properties: name, type,
// accepted values, persisted name, current (initial) value and help.
void listEffects(std::FILE* out);

}  // namespace vorna::host

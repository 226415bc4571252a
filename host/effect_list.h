// The effects' help listing (vorna render --list-effects).
#pragma once

#include <cstdio>

namespace vorna::host {

// Prints every effect alias with its properties, each effect made through the
// registry and described by its IDispatch type information: name, type,
// accepted values, persisted name, current (initial) value and help. An
// effect that cannot be made gets one line saying why (for a module not
// registered, the command that registers it).
void listEffects(std::FILE* out);

}  // namespace vorna::host

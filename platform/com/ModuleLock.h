// The lock count of the module this code is linked into: living objects plus
// class-factory locks. Every module carries its own copy of the COM layer, so
// each has its own count; DllCanUnloadNow answers from it.
#pragma once

#include <cstdint>

namespace vorna::com {

void moduleLock();
void moduleUnlock();
long moduleLockCount();

}  // namespace vorna::com

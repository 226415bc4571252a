// The effects vorna render can run, by alias or ProgID.
#pragma once

#include <span>
#include <string_view>

#include "effects/common/FrameEffect.h"

namespace vorna::host {

std::span<const effects::EffectInfo> effectCatalog();
// By alias ("film") or ProgID, case-insensitive; nullptr when unknown.
const effects::EffectInfo* findEffect(std::string_view name);

}  // namespace vorna::host

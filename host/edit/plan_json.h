// The plan as JSON (the schema is in README.md, "vorna edit").
#pragma once

#include <string>

#include "host/edit/edit_types.h"

namespace vorna::host::edit {

// The JSON text, indented, ending with a newline.
std::string planJson(const Plan& plan);

// Writes it to path, complete or not at all. Throws CommandError.
void writePlan(const Plan& plan, const std::string& path);

}  // namespace vorna::host::edit

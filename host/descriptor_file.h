// Reading a descriptor file for a command: failures become CommandError.
#pragma once

#include <string>

#include "analysis/common/DescriptorReader.h"

namespace vorna::host {

// Reads and parses path; a damaged or unreadable file is CommandError (exit 1)
// naming the file and, for damage, the byte offset.
Descriptor loadDescriptor(const std::string& path);

}  // namespace vorna::host

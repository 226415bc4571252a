/*
 * Wraps the descriptor reader for commands: a DescriptorError becomes a CommandError prefixed
 * "damaged descriptor", and any other std::exception keeps its own message.
 */
#include "host/descriptor_file.h"

#include "host/cli.h"

namespace vorna::host {

Descriptor loadDescriptor(const std::string& path) {
  try {
    return readDescriptorFile(path);
  } catch (const DescriptorError& e) {
    throw CommandError(path, std::string("damaged descriptor: ") + e.what());
  } catch (const std::exception& e) {
    throw CommandError(path, e.what());
  }
}

}  // namespace vorna::host

// What the media layer throws: a file it cannot read or write, or a name that
// implies no format (exit status kExitUsage).
#pragma once

#include "host/error.h"

namespace vorna::host::media {

class MediaError : public Error {
 public:
  using Error::Error;
};

}  // namespace vorna::host::media

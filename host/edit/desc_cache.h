// Where vorna edit keeps the descriptors of its sources, and when it trusts
// them.
//
// The descriptor of clip.mp4 is clip.mp4.desc beside it; when that folder
// cannot be written it goes into the cache folder instead (--cache DIR, else
// $XDG_CACHE_HOME/vorna, else ~/.cache/vorna), named after the source's file
// name and a hash of its absolute path. Beside each descriptor a small sidecar
// (clip.mp4.desc.json) keeps the source's modification time to the nanosecond
// and its size, since the descriptor itself stores only whole seconds. A
// descriptor is reused while the source's size and modification time both
// still match the sidecar and the descriptor's own time matches too; anything
// else analyses that one source again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vorna::host::edit {

// What the sidecar records of a source.
struct SourceStamp {
  int64_t mtimeNs = 0;  // modification time, nanoseconds since 1970 UTC
  uint64_t size = 0;    // bytes
  int width = 0;        // picture size of a clip (0 for music)
  int height = 0;
};

// The source's stamp now; nothing when it cannot be examined.
std::optional<SourceStamp> stampOf(const std::string& source);

// The sidecar of a descriptor: DESCRIPTOR.json.
std::string sidecarOf(const std::string& descriptor);

// The cache folder to fall back on: cacheDir when given, else the user's.
std::string cacheFolder(const std::string& cacheDir);

// Candidate places of the source's descriptor: beside it, then in the cache.
std::string besidePath(const std::string& source);
std::string cachedPath(const std::string& source, const std::string& cacheFolder);

// A descriptor of the source that is still good, with the stamp its sidecar
// holds (its picture size included); nothing when none is.
struct FreshDescriptor {
  std::string path;
  SourceStamp stamp;
};
std::optional<FreshDescriptor> findFresh(const std::string& source, const std::string& cacheFolder);

// Where a new descriptor of the source goes: beside it when that folder can
// be written, else in the cache folder (created when missing). Throws
// CommandError when neither can be written.
std::string descriptorTarget(const std::string& source, const std::string& cacheFolder);

// Writes the sidecar for a descriptor just written (complete or not at all).
// Throws CommandError when it cannot be written.
void writeSidecar(const std::string& descriptor, const SourceStamp& stamp);

}  // namespace vorna::host::edit

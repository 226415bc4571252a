/*
 * Decides where a source's descriptor lives and whether a stored one still matches the source.
 * stampOf reads the source's size and nanosecond modification time. findFresh compares that stamp
 * with the JSON sidecar of the beside path and then of the cached path, and checks the
 * descriptor's own whole-second time against it. descriptorTarget picks where a new descriptor
 * goes, and writeSidecar records the stamp after the descriptor is written. findFresh needs that
 * sidecar, so a descriptor written without one is never reused.
 */
#include "host/edit/desc_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "analysis/common/DescriptorReader.h"
#include "host/cli.h"
#include "platform/fs/files.h"

namespace vorna::host::edit {

namespace {

// Execute permission is needed as well as write, since creating entries in a folder needs both;
// the error_code form makes a missing or unreadable folder give false instead of throwing.
bool writableFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_directory(folder, ec) && access(folder.c_str(), W_OK | X_OK) == 0;
}

// FNV-1a, 64 bits: a stable name for a path in the cache folder.
uint64_t hashOf(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Malformed JSON is not thrown here: parse with exceptions off returns a value that is not an
// object, so it gives nothing. A missing or mistyped mtime_ns or size throws inside at/get and
// also gives nothing; width and height fall back to 0.
std::optional<SourceStamp> readSidecar(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  try {
    SourceStamp s;
    s.mtimeNs = j.at("mtime_ns").get<int64_t>();
    s.size = j.at("size").get<uint64_t>();
    s.width = j.value("width", 0);
    s.height = j.value("height", 0);
    return s;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// floor(ns / 1e9), also for times before 1970.
int64_t wholeSeconds(int64_t ns) { return ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000); }

}  // namespace

std::optional<SourceStamp> stampOf(const std::string& source) {
  struct stat st {};
  // stat follows links; a missing path, a folder or any other non-regular file gives nothing, so
  // findFresh reuses nothing for it.
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  SourceStamp s;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.size = static_cast<uint64_t>(st.st_size);
  return s;
}

std::string sidecarOf(const std::string& descriptor) { return descriptor + ".json"; }

// An environment variable that is set but empty counts as unset and falls through to the next
// choice.
std::string cacheFolder(const std::string& cacheDir) {
  if (!cacheDir.empty()) return cacheDir;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg) return std::string(xdg) + "/vorna";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.cache/vorna";
  return fs::tempFolder() + "/vorna-cache";
}

std::string besidePath(const std::string& source) { return source + ".desc"; }

std::string cachedPath(const std::string& source, const std::string& folder) {
  std::error_code ec;
  // When the absolute path cannot be formed, the path as given is hashed instead, so the cache
  // name still exists but depends on the working folder.
  std::filesystem::path absolute = std::filesystem::absolute(source, ec);
  if (ec) absolute = source;
  char hash[17];
  // lexically_normal makes "a/./b.mp4" and "a/b.mp4" hash alike, but links are not resolved. The
  // 17-byte buffer holds 16 hex digits and the terminator, giving names such as clip.mp4-<16 hex
  // digits>.desc.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(hashOf(absolute.lexically_normal())));
  return (std::filesystem::path(folder) / (absolute.filename().string() + "-" + hash + ".desc")).string();
}

std::optional<FreshDescriptor> findFresh(const std::string& source, const std::string& folder) {
  const std::optional<SourceStamp> now = stampOf(source);
  if (!now) return std::nullopt;
  // The beside path is tried first, so when both places hold a fresh descriptor the beside one is
  // used.
  for (const std::string& candidate : {besidePath(source), cachedPath(source, folder)}) {
    const std::optional<SourceStamp> kept = readSidecar(sidecarOf(candidate));
    if (!kept || kept->mtimeNs != now->mtimeNs || kept->size != now->size) continue;
    // The descriptor's own time must agree too: a descriptor written over by
    // something else (an analysis of another file) is not trusted.
    try {
      const Descriptor d = readDescriptorFile(candidate);
      if (d.modificationTime != static_cast<int32_t>(wholeSeconds(now->mtimeNs))) continue;
    } catch (const std::exception&) {
      continue;
    }
    // The sidecar's stamp is returned, not the one from stampOf, because only the sidecar carries
    // the clip's width and height.
    return FreshDescriptor{candidate, *kept};
  }
  return std::nullopt;
}

std::string descriptorTarget(const std::string& source, const std::string& folder) {
  std::filesystem::path sourceFolder = std::filesystem::path(source).parent_path();
  // A bare file name has an empty parent, which stands for the working folder.
  if (sourceFolder.empty()) sourceFolder = ".";
  if (writableFolder(sourceFolder)) return besidePath(source);
  std::error_code ec;
  // Errors from creating the folder are ignored; the writableFolder check that follows decides.
  std::filesystem::create_directories(folder, ec);
  if (!writableFolder(folder)) {
    throw CommandError(source, "its folder cannot take a descriptor, nor can the cache folder " + folder +
                                   " (name another with --cache DIR)");
  }
  return cachedPath(source, folder);
}

void writeSidecar(const std::string& descriptor, const SourceStamp& stamp) {
  const std::string path = sidecarOf(descriptor);
  nlohmann::json j;
  j["mtime_ns"] = stamp.mtimeNs;
  j["size"] = stamp.size;
  if (stamp.width > 0) {
    j["width"] = stamp.width;
    j["height"] = stamp.height;
  }
  fs::SafeOutputFile file(path);
  if (file.writePath().empty()) throw CommandError(path, file.error());
  {
    std::ofstream out(file.writePath(), std::ios::binary | std::ios::trunc);
    out << j.dump() << "\n";
    // The stream is closed before it is checked so that an error while flushing also counts as a
    // failed write.
    out.close();
    if (!out) throw CommandError(path, "cannot write");
  }
  if (!file.commit()) throw CommandError(path, file.error());
}

}  // namespace vorna::host::edit

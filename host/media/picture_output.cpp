/*
 * Writes encoded pictures either to one file through a SafeOutputFile or, for a numbered sequence,
 * into a hidden mkdtemp folder beside the files. commit() publishes them: the SafeOutputFile
 * commits, or each written name is renamed into the folder. The destructor removes the temporary
 * folder, along with any files a failed commit had already moved, so an object dropped before a
 * successful commit leaves nothing behind.
 */
#include "host/media/picture_output.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/media/media_error.h"
#include "host/media/sequence.h"

namespace vorna::host::media {

namespace {

namespace stdfs = std::filesystem;

bool writeWholeFile(const std::string& path, const uint8_t* data, size_t size, std::string* why) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(data, 1, size, f) == size;
  // errno is taken right after fwrite, before fclose can change it; a close failure replaces it
  // only when the write itself succeeded.
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) *why = std::strerror(err);
  return ok;
}

}  // namespace

PictureOutput::PictureOutput(const std::string& target, bool sequence) : target_(target), sequence_(sequence) {
  if (!sequence) {
    if (!file_.open(target)) throw MediaError(target, file_.error());
    return;
  }
  const stdfs::path dir = stdfs::path(target).parent_path();
  folder_ = dir.empty() ? std::string(".") : dir.string();
  // mkdtemp creates the folder and replaces the six X's in place, so tmpl then holds its real
  // name.
  std::string tmpl = folder_ + "/.vorna-render-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    throw MediaError(target, "cannot create a folder beside it: " + std::string(std::strerror(errno)));
  }
  tempFolder_ = tmpl;
}

PictureOutput::~PictureOutput() {
  // Anything not moved into place goes; the SafeOutputFile removes its own.
  std::error_code ec;
  if (!tempFolder_.empty()) stdfs::remove_all(tempFolder_, ec);
  for (const auto& name : moved_) stdfs::remove(stdfs::path(folder_) / name, ec);
}

void PictureOutput::write(const uint8_t* data, size_t size, int64_t number) {
  std::string why;
  if (!sequence_) {
    // Each call rewrites the whole single file; number plays no part here.
    if (!writeWholeFile(file_.writePath(), data, size, &why)) throw MediaError(target_, why);
    return;
  }
  const std::string name = stdfs::path(sequenceFileName(target_, number)).filename().string();
  // filename() drops the pattern's folder because the file goes into tempFolder_; an empty name
  // means the pattern did not parse.
  if (name.empty()) throw MediaError(target_, "not a usable sequence pattern", kExitUsage);
  if (!writeWholeFile(tempFolder_ + "/" + name, data, size, &why)) {
    throw MediaError(target_, "cannot write " + name + ": " + why);
  }
  written_.push_back(name);
}

void PictureOutput::commit() {
  if (!sequence_) {
    if (!file_.commit()) throw MediaError(target_, file_.error());
    return;
  }
  for (const auto& name : written_) {
    std::error_code ec;
    stdfs::rename(stdfs::path(tempFolder_) / name, stdfs::path(folder_) / name, ec);
    if (ec) throw MediaError(target_, "cannot move " + name + " into place: " + ec.message());
    // Recorded at once, so that if a later rename throws, the destructor removes the files already
    // moved.
    moved_.push_back(name);
  }
  moved_.clear();  // in place: nothing to undo
}

}  // namespace vorna::host::media

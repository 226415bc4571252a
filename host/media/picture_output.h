// Picture outputs: one picture file, or a numbered sequence of them. A single
// picture goes through a SafeOutputFile; a sequence is written into a
// temporary folder beside its files and moved into place by commit(). Until
// then, and when the object goes without commit(), nothing appears.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/files.h"

namespace vorna::host::media {

class PictureOutput {
 public:
  // sequence: target is a pattern (out_%04d.png). Throws MediaError when the
  // temporary file or folder cannot be made.
  PictureOutput(const std::string& target, bool sequence);
  ~PictureOutput();
  PictureOutput(const PictureOutput&) = delete;
  PictureOutput& operator=(const PictureOutput&) = delete;

  // Writes one encoded picture: the single file, or the sequence's file number.
  void write(const uint8_t* data, size_t size, int64_t number);
  // Moves what was written into place. Throws MediaError.
  void commit();

 private:
  std::string target_;
  bool sequence_;
  fs::SafeOutputFile file_;           // a single picture
  std::string folder_;                // the sequence's folder
  std::string tempFolder_;            // its temporary folder inside it
  std::vector<std::string> written_;  // names written into tempFolder_
  std::vector<std::string> moved_;    // names moved into folder_ by an unfinished commit
};

}  // namespace vorna::host::media

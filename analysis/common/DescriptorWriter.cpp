/*
 * Writes the descriptor container and puts it on disk. DescriptorWriter needs init, with a kind
 * and a stream, before writeHeader. Each write method then appends one record through beginRecord,
 * the put functions and endRecord, and endRecord seeks back to fill in the record header and the
 * record count, so the stream must allow seeking. Every number goes out little-endian, byte by
 * byte. DescriptorFileOutput gives such a stream on a temporary file, and its finish checks the
 * flush and the close before committing the file under its real name.
 */
#include "analysis/common/DescriptorWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/fs/files.h"

namespace {

constexpr char kMagic[4] = {'Z', 'E', 'P', 'H'};
constexpr char kExtraInfoId[4] = {'x', 'i', 'n', 'f'};
constexpr char kDataId[4] = {'d', 'a', 't', 'a'};
constexpr int32_t kExtraInfoLength = 8;

}  // namespace

// The default version text has 10 characters, so the 11th byte stays zero.
DescriptorWriter::DescriptorWriter() {
  std::memset(version_, 0, sizeof version_);
  std::memcpy(version_, "zeph v 2.0", 10);
}

// The kind is checked before any member changes, so a refused init leaves the writer closed.
void DescriptorWriter::init(int kind, std::ostream& stream) {
  if (kind != 0 && kind != 1) throw InvalidDescriptorFilesError(DescriptorMessages::kCorruptedData);
  kind_ = kind;
  std::memcpy(formatChunkId_, kind == 0 ? "vfmt" : "afmt", 4);
  stream_ = &stream;
  open_ = true;
}

// Setting a time also sets the flag, which makes writeHeader add the 4-byte extra-info length
// field.
void DescriptorWriter::setModificationTime(int32_t seconds) {
  extraInfoFlag_ = 1;
  modificationTime_ = seconds;
}

void DescriptorWriter::setVersion(const std::string& text) {
  std::memset(version_, 0, sizeof version_);
  // Longer text is cut at 10 bytes and byte 11 stays zero, so the reader's cut at the first zero
  // always ends the text within the field.
  std::memcpy(version_, text.data(), std::min<size_t>(text.size(), 10));
}

// It seeks to the start on each call, so a later call rewrites the header in place with the
// current record count.
bool DescriptorWriter::writeHeader() {
  if (!open_) return false;
  stream_->seekp(0, std::ios::beg);
  putBytes(kMagic, 4);
  putBytes(version_, 11);
  // At most one of these two tags is written, because init accepts only 0 and 1 and open_ is false
  // without it.
  if (kind_ == 0) putBytes("vid ", 4);
  if (kind_ == 1) putBytes("aud ", 4);
  putBytes(formatChunkId_, 4);
  putInt32(formatChunkLength_);
  putInt16(extraInfoFlag_);
  putUInt16(recordCount_);
  putBytes(kExtraInfoId, 4);
  if (extraInfoFlag_ == 1) putInt32(kExtraInfoLength);
  putInt32(modificationTime_);
  return true;
}

void DescriptorWriter::beginRecord(int id, int16_t type) {
  static const char zeros[kRecordHeaderSize] = {};
  // The header goes out as 14 zero bytes that endRecord fills in. The count rises now, and
  // recordLength_ starts at 6 for the name and type.
  putBytes(zeros, kRecordHeaderSize);
  ++recordCount_;
  recordLength_ = 6;
  recordType_ = type;
  const char* name = names_.name(id);
  // The name is copied with its terminating zero; the fourth byte stays 0.
  std::memset(recordName_, 0, sizeof recordName_);
  if (name) std::memcpy(recordName_, name, std::strlen(name) + 1);
}

void DescriptorWriter::endRecord(int32_t payloadBytes) {
  recordLength_ += payloadBytes;
  // Stepping back the length plus 8 reaches the record's start. For a statistics record the length
  // is 26 and the step back is 34, which is the 14 header bytes plus the 20 payload bytes.
  stream_->seekp(-static_cast<std::streamoff>(recordLength_ + 8), std::ios::cur);
  putBytes(kDataId, 4);
  putInt32(recordLength_);
  putBytes(recordName_, 4);
  putInt16(recordType_);
  // The count at offset 29 is patched after every record, and the position then returns to the end
  // for the next record.
  stream_->seekp(kRecordCountOffset, std::ios::beg);
  putUInt16(recordCount_);
  stream_->seekp(0, std::ios::end);
}

void DescriptorWriter::writeFloats(int id, const std::vector<float>& values) {
  beginRecord(id, kTypeFloats);
  for (float v : values) putFloat(v);
  endRecord(static_cast<int32_t>(4 * values.size()));
}

void DescriptorWriter::writePairs(int id, const std::vector<float>& first, const std::vector<float>& second) {
  beginRecord(id, kTypePairs);
  for (size_t i = 0; i < first.size(); ++i) {
    putFloat(first[i]);
    putFloat(second[i]);
  }
  endRecord(static_cast<int32_t>(8 * first.size()));
}

void DescriptorWriter::writeStatistics(int id, const int16_t shorts[2], const double doubles[2]) {
  beginRecord(id, kTypeStatistics);
  putInt16(shorts[0]);
  putInt16(shorts[1]);
  putDouble(doubles[0]);
  putDouble(doubles[1]);
  endRecord(20);
}

void DescriptorWriter::writeVideoTable(int id, const VideoTableColumns& table) {
  // Sizes are compared by division, so no multiplication can overflow: three rows need at least 6
  // skin values and 108 zone values. The check runs before beginRecord, so a short column leaves
  // the stream untouched.
  const size_t n = table.startTime.size();
  if (table.activity.size() < n || table.brightness.size() < n || table.quality.size() < n ||
      table.skin.size() / 2 < n || table.zoneColours.size() / 36 < n) {
    throw InvalidDescriptorFilesError(DescriptorMessages::kCorruptedData);
  }
  beginRecord(id, kTypeVideoTable);
  for (size_t i = 0; i < n; ++i) {
    // Brightness is written before activity, which is the order in which the reader reads them.
    putFloat(table.startTime[i]);
    putFloat(table.brightness[i]);
    putFloat(table.activity[i]);
    putFloat(table.quality[i]);
    putFloat(table.skin[2 * i]);
    putFloat(table.skin[2 * i + 1]);
    for (size_t k = 0; k < 36; ++k) putInt16(table.zoneColours[36 * i + k]);
  }
  endRecord(static_cast<int32_t>(96 * n));
}

void DescriptorWriter::putBytes(const void* data, size_t size) {
  stream_->write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void DescriptorWriter::putInt32(int32_t value) {
  uint32_t u = static_cast<uint32_t>(value);
  unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  putBytes(b, 4);
}

void DescriptorWriter::putUInt16(uint16_t value) {
  unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
  putBytes(b, 2);
}

void DescriptorWriter::putInt16(int16_t value) { putUInt16(static_cast<uint16_t>(value)); }

void DescriptorWriter::putFloat(float value) {
  uint32_t u;
  std::memcpy(&u, &value, 4);
  putInt32(static_cast<int32_t>(u));
}

// The low 32-bit word goes first and the high word second, each little-endian.
void DescriptorWriter::putDouble(double value) {
  uint64_t u;
  std::memcpy(&u, &value, 8);
  putInt32(static_cast<int32_t>(static_cast<uint32_t>(u)));
  putInt32(static_cast<int32_t>(static_cast<uint32_t>(u >> 32)));
}

// out is declared after file, so it is destroyed, and its stream closed, before file.
struct DescriptorFileOutput::Impl {
  vorna::fs::SafeOutputFile file;
  std::ofstream out;
};

DescriptorFileOutput::DescriptorFileOutput(const std::string& path) : impl_(std::make_unique<Impl>()) {
  auto fail = [](const std::string& reason) {
    throw InvalidDescriptorFilesError(std::string(DescriptorMessages::kCouldntWriteFile) + ": " + reason);
  };
  if (!impl_->file.open(path)) fail(impl_->file.error());
  // errno is cleared first, so a failure that does not set it reports "cannot open" instead of an
  // older error.
  errno = 0;
  impl_->out.open(impl_->file.writePath(), std::ios::binary | std::ios::out | std::ios::trunc);
  if (!impl_->out) fail(errno ? std::strerror(errno) : "cannot open");
}

DescriptorFileOutput::~DescriptorFileOutput() = default;

std::ostream& DescriptorFileOutput::stream() { return impl_->out; }

void DescriptorFileOutput::finish() {
  // Every failure in finish calls discard on the temporary file before throwing.
  auto fail = [this](const std::string& reason) {
    impl_->file.discard();
    throw InvalidDescriptorFilesError(std::string(DescriptorMessages::kCouldntWriteFile) + ": " + reason);
  };
  // errno is captured straight after the flush because close may change it. The reason reported is
  // the flush error if there is one, then any error from the close, else "write failed".
  errno = 0;
  impl_->out.flush();
  bool ok = impl_->out.good();
  int flushErrno = errno;
  impl_->out.close();
  if (!ok || impl_->out.fail())
    fail(flushErrno ? std::strerror(flushErrno) : (errno ? std::strerror(errno) : "write failed"));
  // The temporary file is committed under the target name only after a clean flush and close.
  if (!impl_->file.commit()) fail(impl_->file.error());
}

/*
 * Parses a descriptor image held in memory into a Descriptor. A Cursor walks the bytes, checking
 * each read against what is left and throwing DescriptorError with the offset at which it stopped.
 * parseDescriptor checks the fixed header field by field, then reads records until the data ends.
 * parsePayload turns each payload into the variant member for its type and keeps unknown types as
 * raw bytes. readDescriptorFile loads a whole file and hands it to the same parser.
 */
#include "analysis/common/DescriptorReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A little-endian reader over a fixed buffer. pos_ only grows, and every read goes through take
// and then need, so no read passes size_.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t pos() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

  // The what text names the field in the error. For example, a 3-byte file gives "file ends inside
  // the magic (needs 4 bytes, 3 left) at offset 0".
  void need(size_t n, const char* what) const {
    if (remaining() < n) {
      throw DescriptorError(std::string("file ends inside ") + what + " (needs " + std::to_string(n) + " bytes, " +
                                std::to_string(remaining()) + " left)",
                            pos_);
    }
  }
  const uint8_t* take(size_t n, const char* what) {
    need(n, what);
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
  }
  std::string text(size_t n, const char* what) {
    const uint8_t* p = take(n, what);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  uint16_t u16(const char* what) {
    const uint8_t* p = take(2, what);
    // Bytes are joined low byte first, so 34 12 reads as 0x1234 whatever the host's byte order.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
  }
  int16_t i16(const char* what) { return static_cast<int16_t>(u16(what)); }
  uint32_t u32(const char* what) {
    const uint8_t* p = take(4, what);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t i32(const char* what) { return static_cast<int32_t>(u32(what)); }
  // The bits are copied into the float with memcpy, so the stored value is taken bit for bit.
  float f32(const char* what) {
    uint32_t u = u32(what);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  // The low 32-bit word comes first and the high word second, the order in which
  // DescriptorWriter::putDouble writes them.
  double f64(const char* what) {
    uint64_t lo = u32(what);
    uint64_t hi = u32(what);
    uint64_t u = lo | (hi << 32);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// With no zero byte the whole string is kept, because find gives npos and substr then takes
// everything.
std::string untilZero(const std::string& s) { return s.substr(0, s.find('\0')); }

// Every type that does not throw reads exactly payloadSize bytes, so the next record header starts
// right after this payload; the caller has already checked that payloadSize fits in what is left.
void parsePayload(Cursor& c, DescriptorRecord& r, size_t payloadSize) {
  const size_t start = c.pos();
  auto needMultiple = [&](size_t unit, const char* what) {
    // The size is checked before any vector is sized. For example, a 10-byte float list throws
    // because 10 % 4 is 2.
    if (payloadSize % unit != 0) {
      throw DescriptorError(std::string(what) + " record \"" + r.name + "\" has a payload of " +
                                std::to_string(payloadSize) + " bytes, not a multiple of " + std::to_string(unit),
                            r.offset);
    }
  };
  switch (r.type) {
    case 1: {
      needMultiple(4, "float list");
      std::vector<float> values(payloadSize / 4);
      for (auto& v : values) v = c.f32("float list");
      r.payload = std::move(values);
      break;
    }
    case 2: {
      // Pairs are stored interleaved, first value then second, 8 bytes per pair: a 24-byte payload
      // gives three values of each.
      needMultiple(8, "pair list");
      PairsPayload p;
      p.first.resize(payloadSize / 8);
      p.second.resize(payloadSize / 8);
      for (size_t i = 0; i < p.first.size(); ++i) {
        p.first[i] = c.f32("pair list");
        p.second[i] = c.f32("pair list");
      }
      r.payload = std::move(p);
      break;
    }
    case 4: {
      // Two 16-bit values and two 8-byte doubles make 20 bytes, which is a length field of 26.
      if (payloadSize != 20) {
        throw DescriptorError(
            "statistics record \"" + r.name + "\" has length " + std::to_string(r.length) + ", expected 26", r.offset);
      }
      StatisticsPayload s;
      s.shorts[0] = c.i16("statistics");
      s.shorts[1] = c.i16("statistics");
      s.doubles[0] = c.f64("statistics");
      s.doubles[1] = c.f64("statistics");
      r.payload = s;
      break;
    }
    case 6: {
      // A row is six floats (24 bytes) and 36 16-bit zone values (72 bytes), 96 bytes in all. The
      // floats come in the order start time, brightness, activity, quality, skin, reserved.
      needMultiple(96, "video table");
      std::vector<VideoTableRow> rows(payloadSize / 96);
      for (auto& row : rows) {
        row.startTime = c.f32("video table");
        row.brightness = c.f32("video table");
        row.activity = c.f32("video table");
        row.quality = c.f32("video table");
        row.skin = c.f32("video table");
        row.reserved = c.f32("video table");
        for (auto& z : row.zoneColours) z = c.i16("video table");
      }
      r.payload = std::move(rows);
      break;
    }
    default: {
      const uint8_t* p = c.take(payloadSize, "record payload");
      r.payload = RawPayload{std::vector<uint8_t>(p, p + payloadSize)};
      break;
    }
  }
  (void)start;
}

}  // namespace

Descriptor parseDescriptor(const uint8_t* data, size_t size) {
  Cursor c(data, size);
  Descriptor d;
  // The magic is at offset 0, the 11-byte version at 4, the kind tag at 15, the format chunk id at
  // 19, its length at 23, the flag at 27, the record count at 29 and "xinf" at 31. With the flag
  // set, the time follows its length field at 39 and the header is 43 bytes; otherwise the time is
  // at 35 and the header is 39 bytes.
  if (c.text(4, "the magic") != "ZEPH") throw DescriptorError("bad magic (not a descriptor file)", 0);
  d.version = untilZero(c.text(11, "the version text"));
  const size_t kindAt = c.pos();
  d.kindTag = c.text(4, "the kind tag");
  if (d.kindTag == "aud ") {
    d.kind = 1;
  } else if (d.kindTag == "vid ") {
    d.kind = 0;
  } else {
    throw DescriptorError("unknown kind tag", kindAt);
  }
  const size_t fmtAt = c.pos();
  d.formatChunkId = c.text(4, "the format chunk");
  // The chunk id must agree with the kind tag: audio takes "afmt" and video takes "vfmt".
  if (d.formatChunkId != (d.kind == 1 ? "afmt" : "vfmt")) {
    throw DescriptorError("format chunk id \"" + d.formatChunkId + "\" does not match the kind", fmtAt);
  }
  const size_t fmtLenAt = c.pos();
  d.formatChunkLength = c.i32("the format chunk");
  if (d.formatChunkLength != 4) {
    throw DescriptorError("format chunk length " + std::to_string(d.formatChunkLength) + ", expected 4", fmtLenAt);
  }
  const size_t flagAt = c.pos();
  d.extraInfoFlag = c.i16("the format chunk");
  if (d.extraInfoFlag != 0 && d.extraInfoFlag != 1) {
    throw DescriptorError("extra-info flag " + std::to_string(d.extraInfoFlag) + ", expected 0 or 1", flagAt);
  }
  // The count is compared with the records only after all of them have been read.
  d.recordCount = c.u16("the format chunk");
  const size_t xinfAt = c.pos();
  if (c.text(4, "the extra-info chunk") != "xinf") throw DescriptorError("missing extra-info chunk \"xinf\"", xinfAt);
  // The length field is present only when the flag is 1, while the modification time is read in
  // both cases.
  if (d.extraInfoFlag == 1) {
    const size_t lenAt = c.pos();
    d.extraInfoLength = c.i32("the extra-info chunk");
    if (*d.extraInfoLength != 8) {
      throw DescriptorError("extra-info length " + std::to_string(*d.extraInfoLength) + ", expected 8", lenAt);
    }
  }
  d.modificationTime = c.i32("the extra-info chunk");

  // Records follow back to back until the data is used up, so trailing bytes that do not form a
  // whole record throw.
  while (c.remaining() > 0) {
    DescriptorRecord r;
    r.offset = c.pos();
    if (c.text(4, "a record header") != "data") throw DescriptorError("record does not start with \"data\"", r.offset);
    const size_t lenAt = c.pos();
    r.length = c.i32("a record header");
    // Checking the minimum first also rejects negative lengths, so the cast to uint64_t below
    // never sees one. The length counts from after its own field, so comparing it with what is
    // left shows whether the name, type and payload fit.
    if (r.length < 6) {
      throw DescriptorError("record length " + std::to_string(r.length) + " is below the minimum of 6", lenAt);
    }
    if (static_cast<uint64_t>(r.length) > c.remaining()) {
      throw DescriptorError("record length " + std::to_string(r.length) + " runs past the end of the file (" +
                                std::to_string(c.remaining()) + " bytes left)",
                            lenAt);
    }
    const uint8_t* name = c.take(4, "a record header");
    std::memcpy(r.nameField.data(), name, 4);
    r.name = untilZero(std::string(reinterpret_cast<const char*>(name), 4));
    r.type = c.i16("a record header");
    // Six bytes of the length are the name and type, and the rest is payload: a length of 26
    // leaves 20.
    parsePayload(c, r, static_cast<size_t>(r.length) - 6);
    d.records.push_back(std::move(r));
  }
  // This error is reported at offset 29, where the record count is stored.
  if (d.records.size() != d.recordCount) {
    throw DescriptorError("record count " + std::to_string(d.recordCount) + " disagrees with the " +
                              std::to_string(d.records.size()) + " records in the file",
                          29);
  }
  return d;
}

Descriptor parseDescriptor(const std::vector<uint8_t>& bytes) { return parseDescriptor(bytes.data(), bytes.size()); }

Descriptor readDescriptorFile(const std::string& path) {
  std::error_code ec;
  // The error_code form keeps a missing path from throwing here, and the open below then fails for
  // it.
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::strerror(errno));
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only bad() is checked, as a read failure; reaching the end of the file is the normal way out
  // of the copy.
  if (in.bad()) throw std::runtime_error("read error");
  return parseDescriptor(bytes);
}

/*
 * Turns a parsed descriptor into one CSV text. Each record is dispatched on its payload type to a
 * helper that appends lines through CsvOut, which writes the five columns of the shared header.
 * Record names are quoted once per record and reused for every line, and payload types that match
 * no branch write nothing.
 */
#include "host/csv_export.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace vorna::host {

namespace {

template <typename T>
std::string num(T v) {
  char buf[40];
  // std::to_chars without a format gives the shortest text that reads back as the same value; on
  // failure the field is left empty.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// A field quoted as CSV needs it (record names of damaged files may hold anything).
std::string quoted(std::string_view s) {
  // Quotes only when a comma, quote or line break is present, doubling inner quotes: a"b,c becomes
  // "a""b,c".
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Holds a reference, so the target string must outlive it; fields other than the record name are
// written unquoted.
class CsvOut {
 public:
  explicit CsvOut(std::string& text) : text_(text) {}
  void line(const std::string& record, std::string_view field, size_t index, const std::string& time,
            const std::string& value) {
    text_ += record;
    text_ += ',';
    text_ += field;
    text_ += ',';
    text_ += std::to_string(index);
    text_ += ',';
    text_ += time;
    text_ += ',';
    text_ += value;
    text_ += '\n';
  }

 private:
  std::string& text_;
};

void floatsRecord(CsvOut& out, const DescriptorRecord& r, const std::string& name, const std::vector<float>& values) {
  if (r.name == "v3") {
    for (size_t i = 0; i < values.size(); ++i) {
      // Values here are times: index 0 is first_frame, the last is last_frame and the rest are
      // cuts; a single value is labelled first_frame.
      const char* field = i == 0 ? "first_frame" : i + 1 == values.size() ? "last_frame" : "cut";
      out.line(name, field, i, num(values[i]), "");
    }
    return;
  }
  const char* field = r.name == "a2" ? "tempo" : r.name == "v2" ? "fps" : "value";
  for (size_t i = 0; i < values.size(); ++i) out.line(name, field, i, "", num(values[i]));
}

void pairsRecord(CsvOut& out, const DescriptorRecord& r, const std::string& name, const PairsPayload& pairs) {
  // Unequal lists are cut to the shorter one, so unmatched values are dropped.
  const size_t n = std::min(pairs.first.size(), pairs.second.size());
  for (size_t i = 0; i < n; ++i) {
    std::string_view field = "pair";
    // For a3 the last pair written is labelled end.
    if (r.name == "a3") field = i + 1 == n ? "end" : "beat";
    if (r.name == "a4") field = "beat";
    if (r.name == "a5") field = "level";
    out.line(name, field, i, num(pairs.first[i]), num(pairs.second[i]));
  }
}

void tableRecord(CsvOut& out, const std::string& name, const std::vector<VideoTableRow>& rows) {
  static const char* const kChannels[] = {"red", "green", "blue"};
  for (size_t i = 0; i < rows.size(); ++i) {
    const VideoTableRow& row = rows[i];
    const std::string start = num(row.startTime);
    out.line(name, "brightness", i, start, num(row.brightness));
    out.line(name, "activity", i, start, num(row.activity));
    out.line(name, "quality", i, start, num(row.quality));
    out.line(name, "skin", i, start, num(row.skin));
    for (int k = 0; k < 12; ++k) {
      for (int ch = 0; ch < 3; ++ch) {
        // Zone k maps to row k/4 and column k%4, with three colours each: k = 6 and ch = 2 give
        // zone_r1c2_blue from zoneColours[20].
        const std::string field = "zone_r" + std::to_string(k / 4) + "c" + std::to_string(k % 4) + "_" + kChannels[ch];
        out.line(name, field, i, start, std::to_string(row.zoneColours[3 * k + ch]));
      }
    }
  }
}

}  // namespace

std::string descriptorCsv(const Descriptor& d) {
  std::string text = "record,field,index,time,value\n";
  CsvOut out(text);
  for (const auto& r : d.records) {
    const std::string name = quoted(r.name);
    if (auto* floats = std::get_if<std::vector<float>>(&r.payload)) {
      floatsRecord(out, r, name, *floats);
    } else if (auto* pairs = std::get_if<PairsPayload>(&r.payload)) {
      pairsRecord(out, r, name, *pairs);
    } else if (auto* s = std::get_if<StatisticsPayload>(&r.payload)) {
      // Statistics give four single lines, all at index 0.
      out.line(name, "lowest", 0, "", std::to_string(s->shorts[0]));
      out.line(name, "highest", 0, "", std::to_string(s->shorts[1]));
      out.line(name, "mean_of_means", 0, "", num(s->doubles[0]));
      out.line(name, "mean_of_variances", 0, "", num(s->doubles[1]));
    } else if (auto* rows = std::get_if<std::vector<VideoTableRow>>(&r.payload)) {
      tableRecord(out, name, *rows);
    } else if (auto* raw = std::get_if<RawPayload>(&r.payload)) {
      for (size_t i = 0; i < raw->bytes.size(); ++i) out.line(name, "byte", i, "", std::to_string(raw->bytes[i]));
    }
  }
  return text;
}

}  // namespace vorna::host

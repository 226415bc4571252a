// vorna inspect DESCRIPTOR [--json | --csv | --plot OUT.png]: prints a descriptor file's header and records.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "analysis/common/DescriptorReader.h"
#include "host/cli.h"
#include "host/inspect_export.h"

namespace vorna::host {

namespace {

// Shortest text that reads back as the same float, so 0.1f prints 0.1 rather than 0.100000001; "?"
// only if to_chars fails.
std::string num(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

// Same for doubles, with room for their longer digits.
std::string num(double v) {
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : "?";
}

// -1 stands for no time; any other value is seconds since the Unix epoch, formatted in UTC.
std::string utcDate(int32_t seconds) {
  if (seconds == -1) return "none";
  std::time_t t = seconds;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return buf;
}

// Names the record types this printer knows; any other code prints as unknown type.
const char* typeName(int16_t type) {
  switch (type) {
    case 1: return "float list";
    case 2: return "pair list";
    case 4: return "sample statistics";
    case 6: return "video table";
    default: return "unknown type";
  }
}

// Prints the header, then for each record its 1-based number, name, offset, type and length,
// followed by its payload according to which alternative of the variant it holds.
void printText(const std::string& path, const Descriptor& d) {
  std::printf("file:      %s\n", path.c_str());
  std::printf("version:   %s\n", d.version.c_str());
  // Only kind 1 is audio; any other value prints as video.
  std::printf("kind:      %s (\"%s\")\n", d.kind == 1 ? "audio" : "video", d.kindTag.c_str());
  std::printf("records:   %u\n", static_cast<unsigned>(d.recordCount));
  std::printf("modified:  %s (%d)\n", utcDate(d.modificationTime).c_str(), d.modificationTime);
  for (size_t i = 0; i < d.records.size(); ++i) {
    const auto& r = d.records[i];
    std::printf("record %zu \"%s\" at offset %llu: type %d (%s), length %d\n", i + 1, r.name.c_str(),
                static_cast<unsigned long long>(r.offset), r.type, typeName(r.type), r.length);
    if (auto* floats = std::get_if<std::vector<float>>(&r.payload)) {
      std::printf("  %zu value%s:", floats->size(), floats->size() == 1 ? "" : "s");
      for (float v : *floats) std::printf(" %s", num(v).c_str());
      std::printf("\n");
    } else if (auto* pairs = std::get_if<PairsPayload>(&r.payload)) {
      std::printf("  %zu pair%s\n", pairs->first.size(), pairs->first.size() == 1 ? "" : "s");
      for (size_t k = 0; k < pairs->first.size(); ++k) {
        // Index from 0, first value padded to 14 columns so the second values line up.
        std::printf("  %6zu  %-14s %s\n", k, num(pairs->first[k]).c_str(), num(pairs->second[k]).c_str());
      }
    } else if (auto* s = std::get_if<StatisticsPayload>(&r.payload)) {
      std::printf("  lowest %d, highest %d, mean %s, variance %s\n", s->shorts[0], s->shorts[1],
                  num(s->doubles[0]).c_str(), num(s->doubles[1]).c_str());
    } else if (auto* rows = std::get_if<std::vector<VideoTableRow>>(&r.payload)) {
      // Each column as wide as its widest value, so the rows line up.
      const std::array<const char*, 5> heads = {"start", "brightness", "activity", "quality", "skin"};
      std::vector<std::array<std::string, 5>> cells;
      std::array<size_t, 5> widths{};
      // Each column starts as wide as its heading and grows to its longest value: start is 5 wide,
      // and a start of 1234.5678 widens it to 9.
      for (size_t c = 0; c < heads.size(); ++c) widths[c] = std::strlen(heads[c]);
      for (const auto& row : *rows) {
        cells.push_back({num(row.startTime), num(row.brightness), num(row.activity), num(row.quality), num(row.skin)});
        for (size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], cells.back()[c].size());
      }
      std::printf("  %zu row%s:\n ", rows->size(), rows->size() == 1 ? "" : "s");
      // %-*s takes the width as an int argument and pads on the right.
      for (size_t c = 0; c < heads.size(); ++c) std::printf(" %-*s", static_cast<int>(widths[c]), heads[c]);
      std::printf(" | zone colours (r,g,b x 12)\n");
      for (size_t k = 0; k < rows->size(); ++k) {
        std::printf(" ");
        for (size_t c = 0; c < widths.size(); ++c)
          std::printf(" %-*s", static_cast<int>(widths[c]), cells[k][c].c_str());
        std::printf(" |");
        const auto& zones = (*rows)[k].zoneColours;
        // The 36 zone values print as 12 r,g,b triples.
        for (size_t z = 0; z < 36; z += 3) std::printf(" %d,%d,%d", zones[z], zones[z + 1], zones[z + 2]);
        std::printf("\n");
      }
    } else if (auto* raw = std::get_if<RawPayload>(&r.payload)) {
      // Raw payloads show only their size.
      std::printf("  %zu bytes\n", raw->bytes.size());
    }
  }
}

// Same header and payloads as printText, plus fields the text omits: formatChunkId, extraInfoFlag
// and each video row's reserved value.
nlohmann::json toJson(const std::string& path, const Descriptor& d) {
  using nlohmann::json;
  json j;
  j["file"] = path;
  j["version"] = d.version;
  j["kind"] = d.kind == 1 ? "audio" : "video";
  j["kindTag"] = d.kindTag;
  j["formatChunkId"] = d.formatChunkId;
  j["extraInfoFlag"] = d.extraInfoFlag;
  j["recordCount"] = d.recordCount;
  j["modificationTime"] = d.modificationTime;
  // modified is null rather than a string when there is no time.
  j["modified"] = d.modificationTime == -1 ? json(nullptr) : json(utcDate(d.modificationTime));
  json records = json::array();
  for (const auto& r : d.records) {
    json jr;
    jr["offset"] = r.offset;
    jr["name"] = r.name;
    jr["type"] = r.type;
    jr["length"] = r.length;
    if (auto* floats = std::get_if<std::vector<float>>(&r.payload)) {
      jr["values"] = *floats;
    } else if (auto* pairs = std::get_if<PairsPayload>(&r.payload)) {
      jr["first"] = pairs->first;
      jr["second"] = pairs->second;
    } else if (auto* s = std::get_if<StatisticsPayload>(&r.payload)) {
      jr["shorts"] = {s->shorts[0], s->shorts[1]};
      jr["doubles"] = {s->doubles[0], s->doubles[1]};
    } else if (auto* rows = std::get_if<std::vector<VideoTableRow>>(&r.payload)) {
      json jrows = json::array();
      for (const auto& row : *rows) {
        jrows.push_back({{"startTime", row.startTime},
                         {"brightness", row.brightness},
                         {"activity", row.activity},
                         {"quality", row.quality},
                         {"skin", row.skin},
                         {"reserved", row.reserved},
                         {"zoneColours", row.zoneColours}});
      }
      jr["rows"] = std::move(jrows);
    } else if (auto* raw = std::get_if<RawPayload>(&r.payload)) {
      jr["bytes"] = raw->bytes;
    }
    records.push_back(std::move(jr));
  }
  j["records"] = std::move(records);
  return j;
}

}  // namespace

void inspectFile(const std::string& path, bool json) {
  Descriptor d;
  try {
    d = readDescriptorFile(path);
  } catch (const DescriptorError& e) {
    // Caught before std::exception so reader errors get the damaged descriptor prefix; any other
    // failure keeps its own message.
    throw CommandError(path, std::string("damaged descriptor: ") + e.what());
  } catch (const std::exception& e) {
    throw CommandError(path, e.what());
  }
  if (json) {
    // Indent 2; replace puts U+FFFD for invalid UTF-8 in names or version instead of letting
    // nlohmann::json throw.
    std::printf("%s\n", toJson(path, d).dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    printText(path, d);
  }
}

void addInspectCommand(CLI::App& app, GlobalOptions&) {
  auto* cmd = app.add_subcommand("inspect", "Print a descriptor file's header and records");
  // Option values live in shared_ptrs because CLI11 fills them after this function returns and the
  // callback reads them.
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  auto csv = std::make_shared<bool>(false);
  auto plot = std::make_shared<std::string>();
  cmd->add_option("DESCRIPTOR", *path, "Descriptor file")->required();
  auto* jsonFlag = cmd->add_flag("--json", *json, "Print one JSON document");
  // --json, --csv and --plot exclude each other, so at most one output form is chosen.
  auto* csvFlag =
      cmd->add_flag("--csv", *csv, "Print the values as CSV: record,field,index,time,value")->excludes(jsonFlag);
  cmd->add_option("--plot", *plot, "Draw the descriptor into a PNG picture (1600 x 900)")
      ->excludes(jsonFlag)
      ->excludes(csvFlag);
  cmd->callback([path, json, csv, plot] {
    // CSV and plot go to their own exporters; otherwise text or JSON through inspectFile.
    if (*csv) return inspectCsv(*path);
    if (!plot->empty()) return inspectPlot(*path, *plot);
    inspectFile(*path, *json);
  });
}

}  // namespace vorna::host

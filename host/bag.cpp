#include "host/bag.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/cli.h"
#include "host/suggest.h"

namespace vorna::host {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// " (did you mean X?)" for the name nearest to a misspelled one; empty when none is near.
std::string didYouMean(const std::string& word, const effects::PropertyTable& table, bool bag) {
  std::vector<std::string> names;
  for (const auto& row : table) {
    if (bag ? row.bagName != nullptr : row.writable) names.push_back(bag ? row.bagName : row.name);
  }
  const std::string best = nearestName(word, names);
  return best.empty() ? std::string() : " (did you mean \"" + best + "\"?)";
}

std::string propertyNames(const effects::PropertyTable& table) {
  std::string names;
  for (const auto& row : table) {
    if (!row.writable) continue;
    names += names.empty() ? "" : ", ";
    names += row.name;
  }
  return names;
}

std::string bagNames(const effects::PropertyTable& table) {
  std::string names;
  for (const auto& row : table) {
    if (!row.bagName) continue;
    names += names.empty() ? "\"" : ", \"";
    names += row.bagName;
    names += "\"";
  }
  return names;
}

}  // namespace

std::vector<BagEntry> parseBag(std::string_view text, const std::string& source) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte-order mark
  std::vector<BagEntry> entries;
  int lineNo = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view visible = trim(line);
    if (visible.empty() || visible.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(lineNo);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw CommandError(where, "expected \"Persisted Name = value\", got \"" + std::string(visible) + "\"",
                         kExitUsage);
    }
    BagEntry entry{std::string(trim(line.substr(0, eq))), std::string(trim(line.substr(eq + 1))), lineNo};
    if (entry.name.empty()) throw CommandError(where, "a property name is missing before '='", kExitUsage);
    for (const auto& e : entries) {
      if (e.name == entry.name) {
        throw CommandError(where, "\"" + entry.name + "\" is already given on line " + std::to_string(e.line),
                           kExitUsage);
      }
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<BagEntry> readBagFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw CommandError(path, "is a folder, not a property bag");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError(path, "cannot read the property bag");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw CommandError(path, "cannot read the property bag");
  return parseBag(text.str(), path);
}

void applyBag(effects::FrameEffect& effect, const std::vector<BagEntry>& entries, const std::string& source) {
  const effects::PropertyTable table = effect.properties();
  for (const auto& e : entries) {
    if (!effects::findByBagName(table, e.name)) {
      throw CommandError(source + ":" + std::to_string(e.line),
                         "unknown property \"" + e.name + "\" (value \"" + e.value + "\")" +
                             didYouMean(e.name, table, true) + "; known: " + bagNames(table),
                         kExitUsage);
    }
  }
  for (const auto& row : table) {
    if (!row.bagName) continue;
    auto it = std::find_if(entries.begin(), entries.end(), [&](const BagEntry& e) { return e.name == row.bagName; });
    if (it == entries.end()) continue;
    std::string error;
    if (FAILED(effects::putText(effect, row.name, it->value, &error))) {
      throw CommandError(source + ":" + std::to_string(it->line), error, kExitUsage);
    }
  }
}

void applySet(effects::FrameEffect& effect, const std::string& assignment) {
  const effects::PropertyTable table = effect.properties();
  size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    throw CommandError("--set " + assignment, "expected PROPERTY=VALUE", kExitUsage);
  }
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  if (!effects::findByName(table, name)) {
    throw CommandError("--set " + assignment,
                       "unknown property \"" + name + "\" (value \"" + value + "\")" + didYouMean(name, table, false) +
                           "; known: " + propertyNames(table),
                       kExitUsage);
  }
  std::string error;
  if (FAILED(effects::putText(effect, name, value, &error))) {
    throw CommandError("--set " + assignment, error, kExitUsage);
  }
}

}  // namespace vorna::host

/*
 * Turns property-bag text into name/value entries and puts them, or single PROPERTY=VALUE
 * assignments, into an effect, raising usage errors that name the source and line. readBagFile
 * reads the whole file and hands the text to parseBag. applyBag checks every name against the
 * members the effect describes and converts every value before calling loadBag once, so an unknown
 * name or an unreadable value puts nothing. applySet skips the bag and puts one value by the
 * property's own name. Both report a misspelled name with the nearest known one and the list of
 * known names.
 */
#include "host/bag.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/cli.h"
#include "host/suggest.h"
#include "platform/com/NumberText.h"

namespace vorna::host {

namespace {

// " (did you mean X?)" for the name nearest to a misspelled one; empty when none is near.
std::string didYouMean(const std::string& word, const std::vector<EffectMember>& members, bool bag) {
  std::vector<std::string> names;
  for (const auto& m : members) {
    // Bag lookups match persisted names, so only members that have one are candidates; --set
    // matches own names, so the candidates are the members that can be put.
    if (bag ? !m.bagName.empty() : m.canPut) names.push_back(bag ? m.bagName : m.name);
  }
  const std::string best = nearestName(word, names);
  return best.empty() ? std::string() : " (did you mean \"" + best + "\"?)";
}

// Comma-separated own names of the members that can be put, for applySet's unknown-name message.
std::string propertyNames(const std::vector<EffectMember>& members) {
  std::string names;
  for (const auto& m : members) {
    if (!m.canPut) continue;
    names += names.empty() ? "" : ", ";
    names += m.name;
  }
  return names;
}

// Persisted names in quotes, so names with blanks stay readable: bag names A and B Gain give "A",
// "B Gain".
std::string bagNames(const std::vector<EffectMember>& members) {
  std::string names;
  for (const auto& m : members) {
    if (m.bagName.empty()) continue;
    names += names.empty() ? "\"" : ", \"";
    names += m.bagName;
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
    // A last line without '\n' takes the rest of the text and leaves it empty, which ends the
    // loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++lineNo;
    // Lines ending in \r\n lose the \r, so files with Windows line ends parse the same.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view visible = com::trimBlanks(line);
    if (visible.empty() || visible.front() == '#') continue;
    const std::string where = source + ":" + std::to_string(lineNo);
    // Splits at the first '=', so a value may itself hold '=': "A = b=c" gives name "A" and value
    // "b=c"; an empty value is kept.
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      throw CommandError(where, "expected \"Persisted Name = value\", got \"" + std::string(visible) + "\"",
                         kExitUsage);
    }
    BagEntry entry{std::string(com::trimBlanks(line.substr(0, eq))), std::string(com::trimBlanks(line.substr(eq + 1))),
                   lineNo};
    if (entry.name.empty()) throw CommandError(where, "a property name is missing before '='", kExitUsage);
    // Names compare exactly, case included, and the message points at the line that gave the name
    // first.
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
  // Checked before opening so a folder gets its own message; a failed status check leaves the open
  // to report the problem.
  if (std::filesystem::is_directory(path, ec)) throw CommandError(path, "is a folder, not a property bag");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError(path, "cannot read the property bag");
  std::ostringstream text;
  text << in.rdbuf();
  // Only a hard read error counts; an empty file parses to no entries.
  if (in.bad()) throw CommandError(path, "cannot read the property bag");
  return parseBag(text.str(), path);
}

void applyBag(EffectClient& effect, const std::vector<BagEntry>& entries, const std::string& source) {
  const std::vector<EffectMember> members = effect.describe();
  auto where = [&](const BagEntry& e) { return source + ":" + std::to_string(e.line); };
  std::vector<std::pair<std::string, com::Variant>> values;
  for (const auto& e : entries) {
    // This first pass only checks names, so no value is converted or put when any name is unknown.
    auto m = std::find_if(members.begin(), members.end(), [&](const EffectMember& x) { return x.bagName == e.name; });
    if (m == members.end()) {
      throw CommandError(where(e),
                         "unknown property \"" + e.name + "\" (value \"" + e.value + "\")" +
                             didYouMean(e.name, members, true) + "; known: " + bagNames(members),
                         kExitUsage);
    }
  }
  for (const auto& e : entries) {
    // Every name was found in the first pass, so m is never end here.
    auto m = std::find_if(members.begin(), members.end(), [&](const EffectMember& x) { return x.bagName == e.name; });
    com::Variant value;
    std::string error;
    if (FAILED(EffectClient::parseText(*m, e.value, &value, &error))) throw CommandError(where(e), error, kExitUsage);
    values.emplace_back(e.name, value);
  }
  std::string refused;
  const HRESULT hr = effect.loadBag(values, &refused);
  if (SUCCEEDED(hr)) return;
  // Load stops at the first entry the effect refuses and names it in the error log.
  auto e = std::find_if(entries.begin(), entries.end(), [&](const BagEntry& x) { return x.name == refused; });
  auto m = std::find_if(members.begin(), members.end(), [&](const EffectMember& x) { return x.bagName == refused; });
  // Without a refused name that matches both an entry and a member, only the HRESULT can be
  // reported.
  if (refused.empty() || e == entries.end() || m == members.end()) {
    throw CommandError(source, "the effect refused the bag (" + std::string(hresultName(hr)) + ")", kExitUsage);
  }
  std::string reason = m->name + ": value " + e->value + " refused";
  if (!m->accepts.empty()) reason += " (accepts " + m->accepts + ")";
  throw CommandError(where(*e), reason, kExitUsage);
}

void applySet(EffectClient& effect, const std::string& assignment) {
  size_t eq = assignment.find('=');
  // A leading '=' leaves no name; "Gain=" still passes with an empty value, and the value is split
  // at the first '='.
  if (eq == std::string::npos || eq == 0) {
    throw CommandError("--set " + assignment, "expected PROPERTY=VALUE", kExitUsage);
  }
  const std::string name = assignment.substr(0, eq);
  const std::string value = assignment.substr(eq + 1);
  std::string error;
  const HRESULT hr = effect.putText(name, value, &error);
  // Members are described only for the unknown-name message, and the suggestion matches own names,
  // not persisted ones.
  if (hr == DISP_E_UNKNOWNNAME) {
    const std::vector<EffectMember> members = effect.describe();
    throw CommandError("--set " + assignment,
                       "unknown property \"" + name + "\" (value \"" + value + "\")" +
                           didYouMean(name, members, false) + "; known: " + propertyNames(members),
                       kExitUsage);
  }
  if (FAILED(hr)) throw CommandError("--set " + assignment, error, kExitUsage);
}

}  // namespace vorna::host

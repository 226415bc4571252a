/*
 * Parses a printf-style name into folder, literal prefix, number width and suffix, and builds
 * names back from those parts. scanSequence lists the folder and keeps only names the pattern
 * would write exactly for some number. It then measures the run of consecutive numbers from the
 * start. sequenceFileName and sequenceFiles format one or many numbers with the same parse, and
 * return nothing when the name does not parse.
 */
#include "host/media/sequence.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

namespace vorna::host::media {

namespace {

namespace stdfs = std::filesystem;

// A pattern's file name split around its one number field.
struct Pattern {
  std::string folder;  // "" for the current folder
  std::string prefix;  // literal text before the number (%% undone)
  std::string suffix;  // literal text after it
  int width = 0;       // digits of %0Nd, 0 for %d
};

// Example: "shots/in_%04d.png" gives folder "shots", prefix "in_", width 4 and suffix ".png";
// "100%%_%d.png" gives prefix "100%_" and width 0.
std::optional<Pattern> parse(const std::string& path) {
  Pattern p;
  const stdfs::path full(path);
  p.folder = full.parent_path().string();
  const std::string name = full.filename().string();
  bool seen = false;
  std::string* text = &p.prefix;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') {
      *text += name[i];
      continue;
    }
    if (i + 1 < name.size() && name[i + 1] == '%') {
      *text += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    int width = 0;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) {
      width = width * 10 + (name[j] - '0');
      // Widths above 32 are refused, which also keeps the result within format's 48-byte buffer.
      if (width > 32) return std::nullopt;
      ++j;
    }
    // Only digits then d are accepted: a second number field, flags such as - or any other
    // conversion make the name unusable.
    if (seen || j >= name.size() || name[j] != 'd') return std::nullopt;
    seen = true;
    p.width = width;
    text = &p.suffix;
    i = j;
  }
  if (!seen) return std::nullopt;
  return p;
}

std::string format(const Pattern& p, int64_t number) {
  char digits[48];
  // Numbers are padded with zeros to width digits, and width 0 gives the plain number; for example
  // 7 with width 3 gives 007.
  std::snprintf(digits, sizeof digits, "%0*lld", p.width, static_cast<long long>(number));
  std::string name = p.prefix + digits + p.suffix;
  return p.folder.empty() ? name : (stdfs::path(p.folder) / name).string();
}

// The number a file name stands for, when the pattern writes exactly this name.
std::optional<int64_t> numberOf(const Pattern& p, const std::string& name) {
  if (name.size() <= p.prefix.size() + p.suffix.size()) return std::nullopt;
  if (name.compare(0, p.prefix.size(), p.prefix) != 0) return std::nullopt;
  if (name.compare(name.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0) return std::nullopt;
  const std::string digits = name.substr(p.prefix.size(), name.size() - p.prefix.size() - p.suffix.size());
  // At most 15 digits, so stoll cannot overflow; a sign or any other character rejects the name.
  if (digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const int64_t number = std::stoll(digits);
  Pattern bare = p;
  bare.folder.clear();
  if (format(bare, number) != name) return std::nullopt;  // in_5.png is not in_%04d.png
  return number;
}

}  // namespace

bool isSequencePattern(const std::string& path) { return av_filename_number_test(path.c_str()) != 0; }

std::string sequenceFileName(const std::string& pattern, int64_t number) {
  const std::optional<Pattern> p = parse(pattern);
  return p ? format(*p, number) : std::string();
}

SequenceRange scanSequence(const std::string& pattern, std::optional<int64_t> start) {
  SequenceRange range;
  const std::optional<Pattern> p = parse(pattern);
  if (!p) return range;
  std::set<int64_t> numbers;
  std::error_code ec;
  for (stdfs::directory_iterator it(p->folder.empty() ? stdfs::path(".") : stdfs::path(p->folder), ec), end;
       !ec && it != end; it.increment(ec)) {
    // Iteration stops quietly at the first error, so an unreadable folder yields no numbers and
    // found stays false.
    if (std::optional<int64_t> n = numberOf(*p, it->path().filename().string())) numbers.insert(*n);
  }
  if (numbers.empty()) return range;
  const int64_t first = start ? *start : *numbers.begin();
  // Example: files 1, 2, 3 and 5 give first 1, count 3 and missing 4. With start 5 the run has
  // count 1 and nothing missing, and start 4 finds nothing.
  if (!numbers.count(first)) return range;
  range.found = true;
  range.first = first;
  int64_t n = first;
  while (numbers.count(n)) ++n;
  range.count = n - first;
  if (numbers.upper_bound(n) != numbers.end()) range.missing = n;
  return range;
}

std::vector<std::string> sequenceFiles(const std::string& pattern, int64_t first, int64_t count) {
  std::vector<std::string> names;
  const std::optional<Pattern> p = parse(pattern);
  if (!p) return names;
  // A negative count is clamped before reserve so it cannot turn into a huge size; the loop then
  // adds nothing.
  names.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  for (int64_t i = 0; i < count; ++i) names.push_back(format(*p, first + i));
  return names;
}

}  // namespace vorna::host::media

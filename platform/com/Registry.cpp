/*
 * Keeps a registry as a tree of keys whose names compare without regard to ASCII case, writes it
 * as a line-based text file and parses it back, validating every part. Key operations take paths
 * split on '\'. An empty path means the root, which holds subkeys but never values. updateRegistry
 * does the read-change-write cycle on the file under an exclusive lock, so writers in separate
 * processes take turns.
 */
#include "platform/com/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/fs/files.h"

namespace vorna::com {

namespace {

constexpr std::string_view kHeader = "vorna registry 1";
constexpr std::string_view kEnd = "end";
// Limits of key names and of the depth of the tree (its walks recurse).
constexpr size_t kMaxKeyName = 255;
// splitPath rejects a path of more than this many components, which bounds the recursion of
// writeKey and sameKey.
constexpr size_t kMaxDepth = 512;

// Folds only A to Z; bytes from 0x80 up compare as they are.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool validName(std::string_view name) {
  if (name.empty() || name.size() > kMaxKeyName) return false;
  for (char c : name) {
    // A backslash separates path components, and key paths are written unquoted between brackets
    // in the file.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '[' || c == ']' || c == '\\') return false;
  }
  return true;
}

std::vector<std::string_view> splitPath(std::string_view path, bool* ok) {
  std::vector<std::string_view> parts;
  *ok = true;
  // An empty path gives no parts with ok true, which find and create treat as the root. A doubled
  // or trailing backslash yields an empty part, which validName refuses.
  if (path.empty()) return parts;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!validName(part)) {
      *ok = false;
      return {};
    }
    parts.push_back(part);
    // Checked after the push, so 512 components pass and 513 fail.
    if (parts.size() > kMaxDepth) {
      *ok = false;
      return {};
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The escapes written here are the ones unquote decodes.
void quote(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

// The root, reached with the empty path, gets no header line, and its values are not written.
// Children are visited in map order with their full '\'-joined path, so each key's header follows
// its parent's block.
void writeKey(std::string& out, const std::string& path, const RegistryKey& key) {
  if (!path.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [name, value] : key.values) {
      if (name.empty()) {
        // The empty value name is the key's default value, written @ as parse expects.
        out += '@';
      } else {
        quote(out, name);
      }
      out += '=';
      quote(out, value);
      out += '\n';
    }
  }
  for (const auto& [name, sub] : key.subkeys) writeKey(out, path.empty() ? name : path + "\\" + name, sub);
}

// Reads a quoted string at text[*pos]; false when it is not one.
bool unquote(std::string_view text, size_t* pos, std::string* out, std::string* why) {
  if (*pos >= text.size() || text[*pos] != '"') {
    *why = "expected a string in double quotes";
    return false;
  }
  out->clear();
  for (size_t i = *pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      *pos = i + 1;
      return true;
    }
    // A raw control character is refused; tab, CR and LF must arrive as escapes.
    if (static_cast<unsigned char>(c) < 0x20) {
      *why = "control character inside a string";
      return false;
    }
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    // A backslash at the end of the text falls through to "string not closed".
    if (++i >= text.size()) break;
    switch (text[i]) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      default: *why = std::string("unknown escape \\") + text[i]; return false;
    }
  }
  *why = "string not closed";
  return false;
}

// Returns false so failure paths can report and return in one step; error may be null.
bool setError(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

}  // namespace

// Case-insensitive lexicographic order, with a shorter common prefix first: "abc" sorts before
// "ABCD", and "Foo" and "foo" count as the same key.
bool NoCaseLess::operator()(std::string_view a, std::string_view b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

// Returns nullptr for a malformed path or the first missing component.
const RegistryKey* RegistryTree::find(std::string_view path) const {
  bool ok = false;
  const auto parts = splitPath(path, &ok);
  if (!ok) return nullptr;
  const RegistryKey* key = &root_;
  for (auto part : parts) {
    const auto it = key->subkeys.find(part);
    if (it == key->subkeys.end()) return nullptr;
    key = &it->second;
  }
  return key;
}

// Lookup ignores case, so an existing key keeps the spelling it was first created with. Only the
// missing tail is added.
RegistryKey* RegistryTree::create(std::string_view path) {
  bool ok = false;
  const auto parts = splitPath(path, &ok);
  if (!ok) return nullptr;
  RegistryKey* key = &root_;
  for (auto part : parts) {
    auto it = key->subkeys.find(part);
    if (it == key->subkeys.end()) it = key->subkeys.emplace(std::string(part), RegistryKey{}).first;
    key = &it->second;
  }
  return key;
}

bool RegistryTree::remove(std::string_view path) {
  const size_t cut = path.rfind('\\');
  // The parent path goes through find, so a bad or missing parent fails. A trailing backslash
  // leaves an empty last name, which no key has.
  RegistryKey* parent = cut == std::string_view::npos ? &root_ : const_cast<RegistryKey*>(find(path.substr(0, cut)));
  if (!parent || path.empty()) return false;
  const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const auto it = parent->subkeys.find(last);
  if (it == parent->subkeys.end()) return false;
  // Erasing the map entry drops the key together with everything below it.
  parent->subkeys.erase(it);
  return true;
}

bool RegistryTree::setValue(std::string_view path, std::string_view name, std::string_view value) {
  // Only control characters are refused in value names, since names are written quoted.
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  RegistryKey* key = create(path);
  // The empty path resolves to the root, which is refused here, so the root never gets values.
  if (!key || path.empty()) return false;
  key->values[std::string(name)] = std::string(value);
  return true;
}

std::optional<std::string> RegistryTree::value(std::string_view path, std::string_view name) const {
  const RegistryKey* key = find(path);
  if (!key) return std::nullopt;
  const auto it = key->values.find(name);
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

namespace {
bool sameKey(const RegistryKey& a, const RegistryKey& b) {
  // The subkey counts must match first, so j cannot run past the end of b while i walks a.
  if (a.values != b.values || a.subkeys.size() != b.subkeys.size()) return false;
  auto i = a.subkeys.begin();
  auto j = b.subkeys.begin();
  for (; i != a.subkeys.end(); ++i, ++j) {
    // Key names are compared with !=, not with NoCaseLess.
    if (i->first != j->first || !sameKey(i->second, j->second)) return false;
  }
  return true;
}
}  // namespace

bool RegistryTree::operator==(const RegistryTree& o) const { return sameKey(root_, o.root_); }

std::string RegistryTree::serialize() const {
  std::string out(kHeader);
  out += '\n';
  writeKey(out, "", root_);
  // The closing line lets parse tell a complete file from a cut-off one.
  out += kEnd;
  out += '\n';
  return out;
}

// Works line by line with any trailing CR dropped. The first line must be the header, blank lines
// and lines starting with ';' are skipped, and only blank lines may follow "end". A key header
// that repeats merges into the same key, and a repeated value name keeps the last value.
std::optional<RegistryTree> RegistryTree::parse(std::string_view text, const std::string& file, std::string* error) {
  RegistryTree tree;
  RegistryKey* current = nullptr;
  size_t lineNo = 0;
  size_t pos = 0;
  bool ended = false;
  auto fail = [&](const std::string& why) -> std::optional<RegistryTree> {
    setError(error, file + ":" + std::to_string(lineNo) + ": " + why);
    return std::nullopt;
  };
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (lineNo == 1) {
      if (line != kHeader) return fail("not a registry file (the first line is not \"vorna registry 1\")");
      continue;
    }
    if (ended) {
      if (line.empty()) continue;
      return fail("text after the closing \"end\"");
    }
    if (line.empty() || line.front() == ';') continue;
    if (line == kEnd) {
      ended = true;
      continue;
    }
    if (line.front() == '[') {
      // The size test refuses "[]", whose empty path would select the root.
      if (line.back() != ']' || line.size() < 3) return fail("key header is not closed with ']'");
      current = tree.create(line.substr(1, line.size() - 2));
      if (!current) {
        return fail("bad key path (an empty or over-long name, a control character, or deeper than " +
                    std::to_string(kMaxDepth) + " keys)");
      }
      continue;
    }
    if (!current) return fail("value outside any key");
    std::string name, value, why;
    size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else if (!unquote(line, &at, &name, &why)) {
      return fail("bad value name: " + why);
    } else if (name.empty()) {
      return fail("empty value name (the default value is written @)");
    }
    if (at >= line.size() || line[at] != '=') return fail("expected '=' after the value name");
    ++at;
    if (!unquote(line, &at, &value, &why)) return fail("bad value: " + why);
    if (at != line.size()) return fail("unexpected text after the value");
    current->values[name] = value;
  }
  if (lineNo == 0) {
    lineNo = 1;
    return fail("empty file (not a registry file)");
  }
  if (!ended) return fail("file ends without the closing \"end\" (cut off?)");
  return tree;
}

std::string defaultRegistryPath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // With XDG_DATA_HOME unset or empty, the path falls back to $HOME/.local/share/vorna/registry,
  // or under "." when HOME is empty too.
  if (data && *data) return std::string(data) + "/vorna/registry";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/vorna/registry";
}

std::string registryPath() {
  const char* chosen = std::getenv("VORNA_REGISTRY");
  // A non-empty VORNA_REGISTRY overrides the default path.
  if (chosen && *chosen) return chosen;
  return defaultRegistryPath();
}

HRESULT loadRegistry(const std::string& path, RegistryTree* tree, std::string* error) {
  std::error_code ec;
  // A file that is certainly absent reads as an empty tree. When the existence check itself
  // errors, the open below is tried and reports the failure.
  if (!std::filesystem::exists(path, ec) && !ec) {
    *tree = RegistryTree{};
    return S_OK;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    setError(error, path + ": cannot read the registry: " + std::strerror(errno));
    return REGDB_E_READREGDB;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    setError(error, path + ": cannot read the registry");
    return REGDB_E_READREGDB;
  }
  auto parsed = RegistryTree::parse(text.str(), path, error);
  // parse has already set *error with the file and line.
  if (!parsed) return REGDB_E_READREGDB;
  *tree = std::move(*parsed);
  return S_OK;
}

HRESULT updateRegistry(const std::string& path, const std::function<HRESULT(RegistryTree&)>& change,
                       std::string* error) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  // Errors here are ignored; a folder that still does not exist makes the lock open below fail.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  // The lock is a file of its own: the registry file itself is replaced by
  // every write, so a lock on it would not stay with the next writer.
  const std::string lockPath = path + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) {
    setError(error, lockPath + ": cannot open the registry lock: " + std::strerror(errno));
    return REGDB_E_WRITEREGDB;
  }
  // A wait cut short by a signal (EINTR) is retried; any other error gives up and closes the lock.
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      setError(error, lockPath + ": cannot lock the registry: " + std::strerror(errno));
      ::close(lock);
      return REGDB_E_WRITEREGDB;
    }
  }
  HRESULT hr = S_OK;
  RegistryTree tree;
  hr = loadRegistry(path, &tree, error);
  // A failed load or change skips the write and returns that HRESULT, so change can abort the
  // whole update.
  if (SUCCEEDED(hr)) hr = change(tree);
  if (SUCCEEDED(hr)) {
    const std::string text = tree.serialize();
    fs::SafeOutputFile out;
    bool ok = out.open(path);
    if (ok) {
      std::ofstream file(out.writePath(), std::ios::binary | std::ios::trunc);
      file.write(text.data(), static_cast<std::streamsize>(text.size()));
      file.flush();
      ok = file.good();
      file.close();
      // The write counts only if the stream stayed good through flush, closed without failing, and
      // commit succeeded. Otherwise the pending output is discarded.
      ok = ok && !file.fail() && out.commit();
      if (!ok) {
        setError(error, path + ": cannot write the registry" + (out.error().empty() ? "" : ": " + out.error()));
        out.discard();
      }
    } else {
      setError(error, path + ": cannot write the registry: " + out.error());
    }
    if (!ok) hr = REGDB_E_WRITEREGDB;
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return hr;
}

}  // namespace vorna::com

// The registry: a tree of keys, each with named string values (the name ""
// is the key's default value) and subkeys, kept in a text file that the host
// chooses. Names of keys and values are matched without regard to ASCII case.
//
// The file, as written:
//
//   vorna registry 1
//   [CLSID\{12379C41-9EC4-11D4-B63B-00E0293197BC}]
//   @="vorna Music Analyser"
//   [CLSID\{12379C41-9EC4-11D4-B63B-00E0293197BC}\InprocServer32]
//   @="/usr/lib/vorna/libsonvex.so"
//   "ThreadingModel"="Both"
//   end
//
// A header "[PATH]" names a key (path components joined by '\'); the lines
// after it are its values, "@" for the default value, strings in double
// quotes with \\ \" \n \t \r escapes. Blank lines and lines starting with ';'
// are ignored. The last line is "end", so a cut-off file is told from a
// whole one.
//
// Changes go through updateRegistry: the file is locked (a lock file beside
// it), read, changed in memory, written to a temporary file and renamed over
// the old one, so concurrent writers serialise and a failed write leaves the
// old file whole.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/hresult.h"

namespace vorna::com {

struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct RegistryKey {
  std::map<std::string, std::string, NoCaseLess> values;  // "" is the default value
  std::map<std::string, RegistryKey, NoCaseLess> subkeys;
};

class RegistryTree {
 public:
  // The key at path ("CLSID\{...}\InprocServer32"; "" is the root), or nullptr.
  const RegistryKey* find(std::string_view path) const;
  // The key at path, made with its parents when missing; nullptr when a
  // component is empty, longer than 255 bytes or holds a control character,
  // '[' or ']', or the path is deeper than 512 keys.
  RegistryKey* create(std::string_view path);
  // Removes the key with everything below it; false when it was not there.
  bool remove(std::string_view path);
  // Sets a value (creating the key); false for a bad path.
  bool setValue(std::string_view path, std::string_view name, std::string_view value);
  std::optional<std::string> value(std::string_view path, std::string_view name = "") const;

  const RegistryKey& root() const { return root_; }
  bool operator==(const RegistryTree& o) const;

  // The file text of the tree.
  std::string serialize() const;
  // Parses file text. Nothing on a malformed text, with *error set to one
  // line "FILE:LINE: what is wrong" (file names the text in messages).
  static std::optional<RegistryTree> parse(std::string_view text, const std::string& file, std::string* error);

 private:
  RegistryKey root_;
};

// Where the registry is: $VORNA_REGISTRY when set and not empty (the host
// sets it from --registry so that the modules it loads use the same file),
// else $XDG_DATA_HOME/vorna/registry, else ~/.local/share/vorna/registry.
std::string registryPath();
// The place without $VORNA_REGISTRY.
std::string defaultRegistryPath();

// Reads the registry file; a missing file is an empty tree. On failure
// REGDB_E_READREGDB with *error set to one line naming the file (and the line).
HRESULT loadRegistry(const std::string& path, RegistryTree* tree, std::string* error);

// Locks the file, reads it, applies change and, when change succeeds, writes
// the result in place of the old file (the folder is made when missing).
// Returns change's status when it fails (nothing written), REGDB_E_READREGDB
// or REGDB_E_WRITEREGDB with *error set when the file cannot be read or written.
HRESULT updateRegistry(const std::string& path, const std::function<HRESULT(RegistryTree&)>& change,
                       std::string* error);

}  // namespace vorna::com

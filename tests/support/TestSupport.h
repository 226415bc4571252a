// Helpers shared by the test programs: private temporary folders, running the
// vorna program, and reading files back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vorna::test {

// A fresh folder under the system's temporary folder, removed with everything
// inside it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

struct RunResult {
  int exitCode = -1;  // exit status, or 128 + signal number
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs build/bin/vorna (found through VORNA_BIN) with the given arguments and
// collects its output. Standard input is /dev/null.
RunResult runVorna(const std::vector<std::string>& args);

// The registry file, private to this test process, in which the freshly
// built analyser and effect modules (libsonvex.so, liboptrix.so,
// libinkline.so, libflash.so) are registered; and runVorna with "--registry"
// naming it, for commands that analyse or render.
std::string analyserRegistry();
RunResult runVornaWithAnalysers(const std::vector<std::string>& args);

// Runs any program (argv[0] searched in PATH) the same way.
RunResult runProgram(const std::vector<std::string>& argv);

// The functions a shared library exports (nm -D), without version suffixes,
// sorted; throws when nm fails.
std::vector<std::string> exportedFunctions(const std::string& library);

std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);

// Names of the entries in a folder, sorted.
std::vector<std::string> listDir(const std::filesystem::path& dir);

// Folder of the checked-in test fixtures (tests/data).
std::filesystem::path dataDir();
// The vorna program (build/bin/vorna) and the modules' folder (build/lib).
std::filesystem::path vornaBin();
std::filesystem::path libDir();

}  // namespace vorna::test

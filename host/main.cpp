// vorna: plays the editing application's part. It decodes real media, drives
// the analysers and effects, and writes real files.
extern "C" {
#include <libavutil/log.h>
}

#include <CLI/CLI.hpp>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/cli.h"
#include "host/edit/edit.h"
#include "host/suggest.h"

#ifndef VORNA_VERSION
#define VORNA_VERSION "unknown"
#endif

namespace {

using namespace vorna::host;

// The first word that is no option nor an option's value: the command the
// user means. Empty when there is none.
std::string commandWord(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (arg.size() > 1 && arg[0] == '-') {
      // A global option that takes a value takes the next word, unless given as --name=value.
      if (arg.find('=') != std::string::npos) continue;
      const CLI::Option* option = app.get_option_no_throw(arg);
      if (option && option->get_items_expected_min() > 0) ++i;
      continue;
    }
    return arg;
  }
  return {};
}

// Refuses a command word no command answers to, naming the nearest one.
void checkCommand(const CLI::App& app, const std::string& word) {
  if (word.empty()) return;
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->check_name(word)) return;
    names.push_back(sub->get_name());
    for (const auto& alias : sub->get_aliases()) names.push_back(alias);
  }
  std::string known;
  for (const CLI::App* sub : app.get_subcommands({})) known += (known.empty() ? "" : ", ") + sub->get_name();
  const std::string nearest = nearestName(word, names);
  throw CommandError(word,
                     "no such command" + (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)") +
                         "; commands: " + known,
                     kExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
  // File names and text follow the user's locale.
  std::setlocale(LC_ALL, "");
  // FFmpeg's own log stays off for every command: its chatter (encoder
  // statistics, decoder warnings) would bury the one line a failure prints,
  // and its errors reach the user through our messages.
  av_log_set_level(AV_LOG_QUIET);
  // A write past the file-size limit then fails with EFBIG and is reported
  // like any other write error (the partial temporary file is removed)
  // instead of the signal ending the process with the file left behind.
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{"vorna: music and video analysis and video effects"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("vorna ") + VORNA_VERSION);
  // Global options stand before or after the command: every command passes
  // the options it does not know up to here. A global option is one line in
  // this table's style: the flag or option on `app`, its value in `options`.
  app.fallthrough();
  GlobalOptions options;
  app.add_flag("-q,--quiet", options.quiet, "No progress display");
  // The modules this process loads read the registry's place from the
  // environment, so host and modules use the same file.
  app.add_option("--registry", options.registryPath, "Registry file (default $XDG_DATA_HOME/vorna/registry)")
      ->each([](const std::string& path) { setenv("VORNA_REGISTRY", path.c_str(), 1); });

  addInspectCommand(app, options);
  addAnalyseCommand(app, options);
  addRenderCommand(app, options);
  addEditCommand(app, options);
  addDemoCommand(app, options);
  addInstallRuntimeCommand(app, options);
  addRegisterCommands(app, options);
  addPageCommand(app, options);

  try {
    checkCommand(app, commandWord(app, argc, argv));
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  } catch (const Error& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "vorna: %s\n", e.what());
    return e.exitCode();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "vorna: %s\n", e.what());
    return kExitFailure;
  }
  return kExitOk;
}

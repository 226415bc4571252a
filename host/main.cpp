// vorna: plays the editing application's part. It decodes real media, drives
// the analysers and effects, and writes real files.
extern "C" {
#include <libavutil/log.h>
}

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "host/cli.h"
#include "host/edit/edit.h"

int main(int argc, char** argv) {
  // File names and text follow the user's locale.
  std::setlocale(LC_ALL, "");
  // FFmpeg's own log stays off for every command: its chatter (encoder
  // statistics, decoder warnings) would bury the one line a failure prints,
  // and its errors reach the user through our messages.
  av_log_set_level(AV_LOG_QUIET);

  using namespace vorna::host;
  CLI::App app{"vorna: music and video analysis and video effects"};
  app.require_subcommand(1);
  GlobalOptions options;
  app.add_flag("-q,--quiet", options.quiet, "No progress display");
  // The modules this process loads read the registry's place from the
  // environment, so host and modules use the same file.
  app.add_option("--registry", options.registryPath, "Registry file (default $XDG_DATA_HOME/vorna/registry)")
      ->each([](const std::string& path) { setenv("VORNA_REGISTRY", path.c_str(), 1); });
  // Global options may also follow the command.
  app.fallthrough();

  addInspectCommand(app, options);
  addAnalyseCommand(app, options);
  addRenderCommand(app, options);
  addEditCommand(app, options);
  addDemoCommand(app, options);
  addInstallRuntimeCommand(app, options);
  addRegisterCommands(app, options);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? kExitOk : kExitUsage;
  } catch (const CommandError& e) {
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

// vorna: plays the editing application's part. It decodes real media, drives
// the analysers and effects, and writes real files.
extern "C" {
#include <libavutil/log.h>
}

#include <CLI/CLI.hpp>
#include <clocale>
#include <csignal>
#include <cstdio>

#include "host/cli.h"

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

  using namespace vorna::host;
  CLI::App app{"vorna: music and video analysis and video effects"};
  app.require_subcommand(1);
  GlobalOptions options;
  app.add_flag("-q,--quiet", options.quiet, "No progress display");

  addInspectCommand(app, options);
  addAnalyseCommand(app, options);
  addRenderCommand(app, options);
  addDemoCommand(app, options);
  addInstallRuntimeCommand(app, options);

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

// vorna demo [OUTDIR]: runs the main jobs on media made in memory.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "analysis/common/DescriptorWriter.h"
#include "host/cli.h"
#include "host/demo.h"
#include "host/edit/demo_edit.h"

namespace vorna::host {

void demoDescriptor(const DemoContext& ctx) {
  const std::string path = ctx.outDir + "/demo-container.desc";
  std::printf("== descriptor container: %s\n", path.c_str());
  try {
    DescriptorFileOutput file(path);
    DescriptorWriter writer;
    writer.init(1, file.stream());
    writer.setModificationTime(1700000000);
    writer.setVersion("zeph v 2.2");
    if (!writer.writeHeader()) throw InvalidDescriptorFilesError(DescriptorMessages::kCouldntWriteHeader);
    writer.writeFloats(1, {120.0f});
    writer.writePairs(2, {0.5f, 1.0f, 1.5f}, {0.7f, 0.35f, 0.6f});
    const int16_t extremes[2] = {-12000, 15000};
    const double moments[2] = {3.25, 1.5e6};
    writer.writeStatistics(8, extremes, moments);
    file.finish();
  } catch (const InvalidDescriptorFilesError& e) {
    throw CommandError(path, e.what());
  }
  inspectFile(path, false);
}

void addDemoCommand(CLI::App& app, GlobalOptions& options) {
  auto* cmd = app.add_subcommand("demo", "Run the main jobs on media made in memory (no input files)");
  auto outDir = std::make_shared<std::string>("vorna-demo");
  cmd->add_option("OUTDIR", *outDir, "Folder for the demo's output files")->capture_default_str();
  cmd->callback([outDir, &options] {
    std::error_code ec;
    std::filesystem::create_directories(*outDir, ec);
    if (ec) throw CommandError(*outDir, ec.message());
    // The demo runs the modules built beside this program, registered into a
    // registry of its own in OUTDIR unless --registry names one.
    if (options.registryPath.empty()) {
      const std::string registry = std::filesystem::absolute(*outDir + "/registry", ec).string();
      setenv("VORNA_REGISTRY", registry.c_str(), 1);
    }
    registerModules(
        {builtModulePath("sonvex"), builtModulePath("optrix"), builtModulePath("inkline"), builtModulePath("flash")},
        true, true);
    DemoContext ctx{*outDir, options.quiet};
    demoDescriptor(ctx);
    demoMusic(ctx);
    demoVideo(ctx);
    demoRender(ctx);
    edit::demoEdit(ctx);
    demoReport(ctx);  // stays last: it shows what the steps before it made
  });
}

}  // namespace vorna::host

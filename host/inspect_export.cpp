/*
 * Backs the two export forms of inspect: each loads the descriptor, then writes CSV to standard
 * output or draws a PNG plot.
 */
#include "host/inspect_export.h"

#include <cstdio>
#include <filesystem>

#include "host/csv_export.h"
#include "host/descriptor_file.h"
#include "host/plot_descriptor.h"

namespace vorna::host {

void inspectCsv(const std::string& path) {
  const std::string text = descriptorCsv(loadDescriptor(path));
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void inspectPlot(const std::string& path, const std::string& png) {
  const Descriptor d = loadDescriptor(path);
  // The title is the file name alone: "runs/take1.desc" gives "take1.desc".
  plot::writeDescriptorPlot(d, std::filesystem::path(path).filename().string(), png);
  std::printf("plot of %s: %s (%d x %d)\n", path.c_str(), png.c_str(), plot::kPlotWidth, plot::kPlotHeight);
}

}  // namespace vorna::host

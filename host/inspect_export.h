// The exporting forms of vorna inspect: --csv and --plot.
#pragma once

#include <string>

namespace vorna::host {

// Prints the descriptor's values as CSV (the schema of csv_export.h).
void inspectCsv(const std::string& path);
// Draws the descriptor into a PNG picture of 1600 x 900 pixels and names it.
void inspectPlot(const std::string& path, const std::string& png);

}  // namespace vorna::host

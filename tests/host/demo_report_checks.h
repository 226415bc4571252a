// Checks of the report that vorna demo writes into OUTDIR/report/.
#pragma once

#include <filesystem>
#include <string>

namespace vorna::test {

// The index's links all resolve; its pictures are non-blank PNGs of the sizes
// the index states; the contact sheet has one tile per shot of the video
// descriptor; the terminal names the index on one line.
void expectDemoReport(const std::filesystem::path& outDir, const std::string& terminal);

}  // namespace vorna::test

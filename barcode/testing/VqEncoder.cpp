/*
 * Runs the Python encoder as a child process and turns what it produces into module values or grey
 * rasters. Module values come back through the child's output, drawings through PGM files in a
 * temporary folder. A single drawing is a batch of one, so both drawing calls share the path of
 * calls file, encoder run and read-back. A non-zero status gives an empty result, with the
 * encoder's error text copied out when the caller passed a string for it.
 */
#include "barcode/testing/VqEncoder.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"
#include "support/Hex.h"

namespace bcode {
namespace testing {

std::string vqEncoderPath() { return VQCODE_ENCODER_SCRIPT; }

VqEncoderRun runVqEncoder(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", vqEncoderPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ToolRun run = runTool(argv);
    return VqEncoderRun{run.status, run.out, run.err};
}

std::vector<int> vqModules(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> all = args;
    all.push_back("--modules");
    all.push_back("-");
    const VqEncoderRun run = runVqEncoder(all);
    std::vector<int> modules;
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err;
        }
        return modules;
    }
    // Characters other than 0 and 1 are skipped, so "0 1\n1" gives {0, 1, 1}.
    for (char c : run.out) {
        if (c == '0' || c == '1') {
            modules.push_back(c - '0');
        }
    }
    return modules;
}

namespace {

// The encoder's arguments that draw `drawing` into `path`.
std::vector<std::string> drawArguments(const VqDrawing& drawing, const std::string& path) {
    std::vector<std::string> all = drawing.args;
    // Default stream formatting writes 8.0 as "8" and keeps six significant digits.
    std::ostringstream px;
    px << drawing.modulePx;
    std::ostringstream rot;
    rot << drawing.rotateDeg;
    all.insert(all.end(), {"--module-px", px.str(), drawing.grid ? "--grid-png" : "--png", path});
    // A grid drawing is upright, so its rotateDeg is ignored.
    if (!drawing.grid) {
        all.insert(all.end(), {"--rotate", rot.str()});
    }
    return all;
}

}  // namespace

std::optional<GreyRaster> vqDraw(const std::vector<std::string>& args, double modulePx, bool grid, double rotateDeg,
                                 std::string* error) {
    std::vector<GreyRaster> drawn = vqDrawAll({VqDrawing{args, modulePx, grid, rotateDeg}}, error);
    if (drawn.empty()) {
        return std::nullopt;
    }
    // Without the move the raster would be copied, since front() is an lvalue.
    return std::move(drawn.front());
}

std::vector<GreyRaster> vqDrawAll(const std::vector<VqDrawing>& drawings, std::string* error) {
    // Must outlive the encoder run and the reads below, because its destruction deletes the files.
    TempDir dir;
    // One line per drawing, each argument as "x" and the hex digits of its
    // bytes, which no argument's text can disturb.
    std::string calls;
    std::vector<std::string> paths;
    for (size_t i = 0; i < drawings.size(); ++i) {
        paths.push_back(dir.file("symbol" + std::to_string(i) + ".pgm"));
        for (const std::string& arg : drawArguments(drawings[i], paths.back())) {
            // For example "--png" becomes "x2d2d706e67"; the "x" keeps an empty argument visible
            // as a token.
            calls += "x" + support::encodeHexLower(arg) + " ";
        }
        calls += '\n';
    }
    const std::string callsPath = dir.file("calls.txt");
    std::ofstream callsFile(callsPath, std::ios::binary);
    callsFile << calls;
    // Closing flushes the buffered text, so the test below also sees a late write failure and the
    // encoder finds the file complete.
    callsFile.close();
    if (!callsFile) {
        if (error != nullptr) {
            *error = "cannot write " + callsPath;
        }
        return {};
    }
    const VqEncoderRun run = runVqEncoder({"--batch", callsPath});
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err;
        }
        return {};
    }
    std::vector<GreyRaster> drawn;
    for (const std::string& path : paths) {
        drawn.push_back(readPgm(path));
    }
    return drawn;
}

}  // namespace testing
}  // namespace bcode

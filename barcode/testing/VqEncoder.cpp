#include "barcode/testing/VqEncoder.h"

#include <sstream>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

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
    for (char c : run.out) {
        if (c == '0' || c == '1') {
            modules.push_back(c - '0');
        }
    }
    return modules;
}

std::optional<GreyRaster> vqDraw(const std::vector<std::string>& args, double modulePx, bool grid, double rotateDeg,
                                 std::string* error) {
    TempDir dir;
    const std::string path = dir.file("symbol.pgm");
    std::vector<std::string> all = args;
    std::ostringstream px;
    px << modulePx;
    std::ostringstream rot;
    rot << rotateDeg;
    all.insert(all.end(), {"--module-px", px.str(), grid ? "--grid-png" : "--png", path});
    if (!grid) {
        all.insert(all.end(), {"--rotate", rot.str()});
    }
    const VqEncoderRun run = runVqEncoder(all);
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err;
        }
        return std::nullopt;
    }
    return readPgm(path);
}

}  // namespace testing
}  // namespace bcode

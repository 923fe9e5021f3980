#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/testing/RunProcess.h"

namespace bcode {
namespace testing {

// Square module matrix of a symbol made by a reference encoder, one entry per
// module, row-major, 1 = dark. Holds no barcode-core type, so that test
// helpers stay independent of the code they check.
struct ModuleMatrix {
    int size = 0;
    std::vector<uint8_t> modules;

    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x] != 0; }
    void setDark(int x, int y, bool dark) { modules[static_cast<size_t>(y) * size + x] = dark ? 1 : 0; }
    // Rows and columns exchanged.
    ModuleMatrix transposed() const;
};

// Outcome of one run of an outside program: `status` is the exit status, or
// -1 when it could not run or died of a signal.
using ToolRun = vantel::testing::ProcessResult;

// Runs argv[0] (looked up on PATH) with the given arguments, no shell, with
// `input` as its standard input; collects standard output and error.
ToolRun runTool(const std::vector<std::string>& argv, const std::string& input = std::string());

// `qrencode` on the payload (read from a file, so any bytes may be given)
// with the extra options, drawn one pixel per module without margin. Empty
// when qrencode refuses; `error` then receives its message.
std::optional<ModuleMatrix> qrencodeModules(const std::string& payload, const std::vector<std::string>& options,
                                            std::string* error = nullptr);

// `zint` QR Code with a fixed version (1-40), error-correction level
// (1 = L .. 4 = H) and data mask (0-7), read from its module dump.
std::optional<ModuleMatrix> zintQrModules(const std::string& payload, int version, int level, int mask,
                                          std::string* error = nullptr);

// `zint` QR Code of the payload (UTF-8 text unless the options say
// "--binary") with any further options (e.g. "--eci=20"), read from its module dump.
std::optional<ModuleMatrix> zintQrModulesWith(const std::string& payload, const std::vector<std::string>& options,
                                              std::string* error = nullptr);

}  // namespace testing
}  // namespace bcode

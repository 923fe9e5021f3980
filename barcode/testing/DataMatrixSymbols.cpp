/*
 * Drives the command line tools through files in a scratch directory and turns their output into
 * grids, codeword lists and pictures. Each encoder call writes the payload to a file, so its bytes
 * need no quoting on a command line, then runs the tool and parses a picture or its printed text.
 * A tool that exits with a non-zero status gives an empty optional, and the encoders also pass its
 * output on through the error string. In the other direction, a grid can be painted as a picture
 * and a picture given to dmtxread for an independent reading.
 */
#include "barcode/testing/DataMatrixSymbols.h"

#include <cstdlib>
#include <sstream>

#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace testing {

namespace {

// Callers may pass null when they don't want the message, so the failure branches below can call
// this without a test of their own.
void setError(std::string* error, const std::string& message) {
    if (error != nullptr) {
        *error = message;
    }
}

// Shared by the picture run and the codeword run, so that both ask for the same symbol. The
// encodation letter is joined to its flag, 'a' giving -ea, while the size is an argument of its
// own.
std::vector<std::string> dmtxwriteArgs(char encodation, const std::string& size) {
    return {"dmtxwrite", std::string("-e") + encodation, "-s", size};
}

}  // namespace

std::optional<GreyRaster> dmtxwriteImage(const std::string& payload, char encodation, const std::string& size,
                                         int modulePixels, int marginPixels, std::string* error) {
    const TempDir scratch("bcode-dm-");
    const std::string payloadPath = scratch.file("payload");
    const std::string imagePath = scratch.file("symbol.pgm");
    writeFileBytes(payloadPath, payload);
    std::vector<std::string> argv = dmtxwriteArgs(encodation, size);
    argv.insert(argv.end(), {"-d", std::to_string(modulePixels), "-m", std::to_string(marginPixels), "-o", imagePath,
                             payloadPath});
    const ToolRun run = runTool(argv);
    if (run.status != 0) {
        setError(error, run.err + run.out);
        return std::nullopt;
    }
    // The picture is loaded into memory before scratch goes out of scope, so the result doesn't
    // depend on the file.
    return readPgm(imagePath);
}

std::optional<DmtxSymbol> dmtxwriteSymbol(const std::string& payload, char encodation, const std::string& size,
                                          std::string* error) {
    // One pixel a module with a one-pixel margin (dmtxwrite draws no symbol
    // without a margin); the margin is cut off again.
    std::optional<GreyRaster> image = dmtxwriteImage(payload, encodation, size, 1, 1, error);
    if (!image) {
        return std::nullopt;
    }
    DmtxSymbol symbol;
    // Takes the size from the picture and not from the size string: a 10x10 symbol arrives as
    // 12x12 pixels, and 12 - 2 gives 10 back.
    symbol.grid.rows = image->height - 2;
    symbol.grid.columns = image->width - 2;
    // Starts at 1 and stops one short of the far edge, which skips the margin and visits exactly
    // rows x columns pixels in the row-major order that ModuleGrid::dark expects.
    for (int y = 1; y + 1 < image->height; ++y) {
        for (int x = 1; x + 1 < image->width; ++x) {
            symbol.grid.modules.push_back(image->at(x, y) < 128 ? 1 : 0);
        }
    }

    // dmtxwrite runs a second time, now for the listing. Payload, encodation and size must match
    // the first run, or the codewords would belong to another symbol than the grid.
    const TempDir scratch("bcode-dm-");
    const std::string payloadPath = scratch.file("payload");
    writeFileBytes(payloadPath, payload);
    std::vector<std::string> argv = dmtxwriteArgs(encodation, size);
    argv.insert(argv.end(), {"-c", payloadPath});
    const ToolRun run = runTool(argv);
    if (run.status != 0) {
        setError(error, run.err + run.out);
        return std::nullopt;
    }
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Keeps lines such as d:66 or e:7 and passes over other output. The length test comes
        // first, so that line[0] and line[1] exist and at least one character follows the colon.
        if (line.size() < 3 || line[1] != ':' || (line[0] != 'd' && line[0] != 'e')) {
            continue;
        }
        // Skips the two-character prefix, so d:66 gives 66. The value goes into the full list
        // whatever its kind, which keeps the listing's order across data and check codewords.
        const int value = std::atoi(line.c_str() + 2);
        symbol.codewords.push_back(value);
        if (line[0] == 'd') {
            symbol.dataCodewords.push_back(value);
        } else {
            symbol.checkCodewordCount++;
        }
    }
    return symbol;
}

std::optional<ModuleGrid> zintDataMatrix(const std::string& payload, const std::vector<std::string>& options,
                                         std::string* error) {
    const TempDir scratch("bcode-dm-");
    const std::string payloadPath = scratch.file("payload");
    writeFileBytes(payloadPath, payload);
    std::vector<std::string> argv = {"zint", "-b", "71", "--dump", "--input=" + payloadPath};
    // The caller's options follow the fixed ones, so they can add to the call without this
    // function knowing them.
    argv.insert(argv.end(), options.begin(), options.end());
    const ToolRun run = runTool(argv);
    if (run.status != 0) {
        setError(error, run.err + run.out);
        return std::nullopt;
    }
    // One line per row, the modules as hexadecimal digits (four modules each,
    // the first in the highest bit), the last digit padded.
    std::vector<std::vector<uint8_t>> rows;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<uint8_t> bits;
        for (char digit : line) {
            // A space would otherwise parse as 0 and push four false light modules into the row,
            // shifting the rest of it.
            if (digit == ' ') {
                continue;
            }
            const unsigned long nibble = std::strtoul(std::string(1, digit).c_str(), nullptr, 16);
            // Unpacks from the highest bit down, so the digit A (1010) becomes dark, light, dark,
            // light from left to right.
            for (int bit = 3; bit >= 0; --bit) {
                bits.push_back(static_cast<uint8_t>((nibble >> bit) & 1));
            }
        }
        // Blank lines in the dump yield no bits and must not count as rows, since the row count
        // becomes the grid's height.
        if (!bits.empty()) {
            rows.push_back(bits);
        }
    }
    if (rows.empty()) {
        setError(error, "empty zint dump");
        return std::nullopt;
    }
    // The bottom row of a Data Matrix symbol is solid: its dark modules give
    // the width that the padded dump hides.
    int columns = 0;
    // With 10 columns the bottom row is dumped as FFC, twelve bits of which ten are set, so the
    // sum is 10 and the two padding bits drop out.
    for (uint8_t bit : rows.back()) {
        columns += bit;
    }
    ModuleGrid grid;
    grid.rows = static_cast<int>(rows.size());
    grid.columns = columns;
    for (const auto& row : rows) {
        // Guards the copy below, which takes the first `columns` bits of each row and would run
        // past the end of a shorter one. Longer rows lose just their padding.
        if (static_cast<int>(row.size()) < columns) {
            setError(error, "short zint dump row");
            return std::nullopt;
        }
        grid.modules.insert(grid.modules.end(), row.begin(), row.begin() + columns);
    }
    return grid;
}

// The margin is counted in modules, so it grows with the scale: 10 columns with margin 2 and scale
// 4 give (10 + 4) * 4 = 56 pixels. The picture starts out white and only dark modules are painted.
GreyRaster renderGrid(const ModuleGrid& grid, int scale, int margin) {
    GreyRaster image;
    image.width = (grid.columns + 2 * margin) * scale;
    image.height = (grid.rows + 2 * margin) * scale;
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    for (int y = 0; y < grid.rows; ++y) {
        for (int x = 0; x < grid.columns; ++x) {
            if (!grid.dark(x, y)) {
                continue;
            }
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    // Module (0, 0) at margin 2 and scale 4 covers pixels 8 to 11 in both
                    // directions. The cast to size_t makes the row offset a size_t product, so it
                    // can't overflow int in a large picture.
                    image.pixels[static_cast<size_t>((y + margin) * scale + dy) * image.width + (x + margin) * scale +
                                 dx] = 0;
                }
            }
        }
    }
    return image;
}

std::optional<std::string> dmtxread(const GreyRaster& image) {
    const TempDir scratch("bcode-dm-");
    const std::string imagePath = scratch.file("scan.pgm");
    writePgm(imagePath, image);
    const ToolRun run = runTool({"dmtxread", "-N1", imagePath});
    // A failed run and a run that prints nothing are both treated as no reading. Otherwise the
    // text is returned just as printed, without trimming.
    if (run.status != 0 || run.out.empty()) {
        return std::nullopt;
    }
    return run.out;
}

}  // namespace testing
}  // namespace bcode

/*
 * Gets module matrices from the outside encoders qrencode and zint. The payload goes into a
 * scratch file, the tool runs with its output sent to standard output, and a parser for that
 * tool's text format turns the output into a square matrix. A failed step yields an empty
 * optional; for a failed run the error text is what the tool printed, for a failed parse a short
 * message from the parser. The parsers check the shape before filling the matrix, since its
 * accessors do no bounds checks.
 */
#include "barcode/testing/ReferenceSymbols.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "support/testing/TempDir.h"

namespace bcode {
namespace testing {

namespace {

bool writeFile(const std::string& path, const std::string& bytes) {
    // Binary mode keeps payload bytes such as line feeds unchanged on platforms that translate
    // line ends.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The quoted strings of an XPM image, in order.
std::vector<std::string> xpmStrings(const std::string& text) {
    std::vector<std::string> strings;
    size_t pos = 0;
    while ((pos = text.find('"', pos)) != std::string::npos) {
        const size_t end = text.find('"', pos + 1);
        if (end == std::string::npos) {
            break;
        }
        strings.push_back(text.substr(pos + 1, end - pos - 1));
        // Continues after the closing quote; otherwise that quote would open the next string. An
        // unterminated last string is dropped.
        pos = end + 1;
    }
    return strings;
}

std::optional<ModuleMatrix> parseXpm(const std::string& text, std::string* error) {
    const std::vector<std::string> strings = xpmStrings(text);
    int width = 0;
    int height = 0;
    int colours = 0;
    int charsPerPixel = 0;
    // The first string is the header, followed by one string per colour and one per row. A
    // 21-module symbol in two colours has the header "21 21 2 1" and needs 1 + 2 + 21 = 24
    // strings. The exact count is what makes the later indexing by colour and row valid.
    if (strings.empty() ||
        std::sscanf(strings[0].c_str(), "%d %d %d %d", &width, &height, &colours, &charsPerPixel) != 4 ||
        charsPerPixel != 1 || width != height || width < 1 ||
        strings.size() != static_cast<size_t>(1 + colours + height)) {
        if (error != nullptr) {
            *error = "unexpected XPM layout";
        }
        return std::nullopt;
    }
    std::map<char, bool> darkByChar;
    for (int i = 0; i < colours; i++) {
        const std::string& entry = strings[static_cast<size_t>(1 + i)];
        const size_t hash = entry.find('#');
        if (entry.empty() || hash == std::string::npos) {
            if (error != nullptr) {
                *error = "unexpected XPM colour: " + entry;
            }
            return std::nullopt;
        }
        // Dark when the colour's components add up to less than half.
        const unsigned long rgb = std::strtoul(entry.c_str() + hash + 1, nullptr, 16);
        const unsigned long sum = ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
        // The entry's first character is the key that stands for this colour in the rows. The
        // limit is 384: black sums to 0 and is dark, white sums to 765 and is light.
        darkByChar[entry[0]] = sum < 3 * 128;
    }
    ModuleMatrix matrix;
    matrix.size = width;
    matrix.modules.assign(static_cast<size_t>(width) * width, 0);
    for (int y = 0; y < height; y++) {
        const std::string& row = strings[static_cast<size_t>(1 + colours + y)];
        // Checked before the row is read, because the loop below indexes it up to width.
        if (row.size() != static_cast<size_t>(width)) {
            if (error != nullptr) {
                *error = "short XPM row";
            }
            return std::nullopt;
        }
        for (int x = 0; x < width; x++) {
            // A character without a colour entry counts as light, because the map's operator[]
            // inserts false for it.
            matrix.setDark(x, y, darkByChar[row[static_cast<size_t>(x)]]);
        }
    }
    return matrix;
}

// zint's dump: one line per row, the row's modules as groups of hexadecimal
// digits, first module in the highest bit.
std::optional<ModuleMatrix> parseZintDump(const std::string& text, std::string* error) {
    std::vector<std::vector<uint8_t>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream tokens(line);
        std::string token;
        std::vector<uint8_t> bits;
        while (tokens >> token) {
            // Each hexadecimal digit is four modules; a row's last group may
            // be a single digit.
            for (char digit : token) {
                // Converted one digit at a time, so the grouping of digits in the dump does not
                // matter. A character that is not a hexadecimal digit gives 0, thus four light
                // modules.
                const unsigned long nibble = std::strtoul(std::string(1, digit).c_str(), nullptr, 16);
                for (int bit = 3; bit >= 0; bit--) {
                    bits.push_back(static_cast<uint8_t>((nibble >> bit) & 1));
                }
            }
        }
        // Blank lines must not count as rows, since the number of rows sets the symbol's size.
        if (!bits.empty()) {
            rows.push_back(bits);
        }
    }
    const int size = static_cast<int>(rows.size());
    ModuleMatrix matrix;
    matrix.size = size;
    matrix.modules.assign(static_cast<size_t>(size) * size, 0);
    for (int y = 0; y < size; y++) {
        // Rows may be longer than the symbol but not shorter. 21 modules take six digits, or 24
        // bits, and the three surplus bits at the end are ignored.
        if (rows[static_cast<size_t>(y)].size() < static_cast<size_t>(size)) {
            if (error != nullptr) {
                *error = "short zint dump row";
            }
            return std::nullopt;
        }
        for (int x = 0; x < size; x++) {
            matrix.setDark(x, y, rows[static_cast<size_t>(y)][static_cast<size_t>(x)] != 0);
        }
    }
    // With no rows the loops above do nothing, so an empty dump gets here and is reported as an
    // error instead of returned as a matrix of size 0.
    if (size == 0) {
        if (error != nullptr) {
            *error = "empty zint dump";
        }
        return std::nullopt;
    }
    return matrix;
}

}  // namespace

ModuleMatrix ModuleMatrix::transposed() const {
    // The copy supplies the size and the storage. Reading goes on from the untouched original, so
    // no module is overwritten before it is used.
    ModuleMatrix result = *this;
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            result.setDark(x, y, dark(y, x));
        }
    }
    return result;
}

ToolRun runTool(const std::vector<std::string>& argv, const std::string& input) {
    return vantel::testing::runProcess(argv, {.input = input});
}

std::optional<ModuleMatrix> qrencodeModules(const std::string& payload, const std::vector<std::string>& options,
                                            std::string* error) {
    // The directory object has to stay in scope until the tool has finished, as the tool reads its
    // payload from there.
    const vantel::testing::TempDir scratch("bcode-ref-");
    const std::string payloadPath = scratch.file("payload");
    if (!writeFile(payloadPath, payload)) {
        return std::nullopt;
    }
    // One pixel per module and no margin let the parser take pixels as modules directly. The "-o
    // -" sends the picture to standard output, where runTool collects it.
    std::vector<std::string> argv = {"qrencode", "-t", "XPM", "-s", "1", "-m", "0", "-o", "-", "-r", payloadPath};
    argv.insert(argv.end(), options.begin(), options.end());
    const ToolRun run = runTool(argv);
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err;
        }
        return std::nullopt;
    }
    return parseXpm(run.out, error);
}

std::optional<ModuleMatrix> zintQrModulesWith(const std::string& payload, const std::vector<std::string>& options,
                                              std::string* error) {
    const vantel::testing::TempDir scratch("bcode-ref-");
    const std::string payloadPath = scratch.file("payload");
    if (!writeFile(payloadPath, payload)) {
        return std::nullopt;
    }
    // Symbology 58 is QR Code in zint's numbering. The caller's options come after the fixed ones.
    std::vector<std::string> argv = {"zint", "--barcode=58", "--dump", "--input=" + payloadPath};
    argv.insert(argv.end(), options.begin(), options.end());
    const ToolRun run = runTool(argv);
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err + run.out;
        }
        return std::nullopt;
    }
    return parseZintDump(run.out, error);
}

std::optional<ModuleMatrix> zintQrModules(const std::string& payload, int version, int level, int mask,
                                          std::string* error) {
    return zintQrModulesWith(payload,
                             {"--binary", "--vers=" + std::to_string(version), "--secure=" + std::to_string(level),
                              "--mask=" + std::to_string(mask)},
                             error);
}

}  // namespace testing
}  // namespace bcode

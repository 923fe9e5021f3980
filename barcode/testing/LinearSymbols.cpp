/*
 * Makes linear barcodes with zint, loads pictures as grey rasters and reads symbols back with
 * zbarimg. A new symbol goes from a payload file to a PNG at the caller's path and from there into
 * a raster. The path is returned with the raster, so the same file can be handed to zbarimg.
 * Failures to make or load a picture give an empty optional, while a failed zbarimg run gives an
 * empty list.
 */
#include "barcode/testing/LinearSymbols.h"

#include <algorithm>

#include "barcode/testing/PngGrey.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace testing {

std::optional<LinearSymbol> zintLinear(int barcodeType, const std::string& payload,
                                       const std::vector<std::string>& options, int scale,
                                       const std::string& pngPath, std::string* error) {
    const TempDir scratch("bcode-linear-");
    const std::string payloadPath = scratch.file("payload");
    // The payload travels in a file, so line feeds, zero bytes or a leading dash in it can't
    // disturb the command line.
    writeFileBytes(payloadPath, payload);
    std::vector<std::string> argv = {"zint",
                                     "--barcode=" + std::to_string(barcodeType),
                                     "--quietzones",
                                     "--scale=" + std::to_string(scale),
                                     "--input=" + payloadPath,
                                     "--output=" + pngPath};
    argv.insert(argv.end(), options.begin(), options.end());
    const ToolRun run = runTool(argv);
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err + run.out;
        }
        return std::nullopt;
    }
    // The picture lies at pngPath and not in scratch, so it doesn't share the lifetime of the
    // payload file. A loading failure fills the same error string as a zint failure would.
    std::optional<GreyRaster> raster = readPictureGrey(pngPath, error);
    if (!raster) {
        return std::nullopt;
    }
    return LinearSymbol{pngPath, std::move(*raster)};
}

std::optional<GreyRaster> readPictureGrey(const std::string& path, std::string* error) {
    // zint's pictures are PNG files: read in this process as Pillow reads
    // them, without an interpreter's start per symbol.
    if (std::optional<GreyRaster> png = readPngGreyAsPillow(path)) return png;
    // Reached when the PNG reader returns nothing. Pillow then opens the file and converts it to
    // 8-bit grey, saved as PGM because that is what readPgm takes.
    const TempDir scratch("bcode-grey-");
    const std::string pgmPath = scratch.file("grey.pgm");
    const ToolRun run = runTool({"/usr/bin/python3", "-c",
                                 "import sys\nfrom PIL import Image\n"
                                 "Image.open(sys.argv[1]).convert('L').save(sys.argv[2])\n",
                                 path, pgmPath});
    if (run.status != 0) {
        if (error != nullptr) {
            *error = run.err;
        }
        return std::nullopt;
    }
    return readPgm(pgmPath);
}

GreyRaster rotated180(const GreyRaster& image) {
    GreyRaster turned = image;
    // Reversing the row-major list moves pixel (x, y) to (width - 1 - x, height - 1 - y), a half
    // turn and not a mirror image. In a 3x2 picture index 0, the top left, goes to index 5, the
    // bottom right. Width and height stay as they are.
    std::reverse(turned.pixels.begin(), turned.pixels.end());
    return turned;
}

std::vector<std::string> zbarRead(const std::string& path) {
    const ToolRun run = runTool({"zbarimg", "-q", "-Supca.enable", "-Supce.enable", path});
    std::vector<std::string> symbols;
    // zbarimg also exits with a non-zero status when it finds no symbol, so an empty list can mean
    // either that or a run that failed.
    if (run.status != 0) {
        return symbols;
    }
    // Texts may hold line feeds: a line that does not start with a known
    // symbology name continues the entry before it. The final line feed that
    // zbarimg adds after each entry is not part of the text.
    static const char* const names[] = {"EAN-13:", "EAN-8:", "UPC-A:", "UPC-E:", "CODE-128:", "CODE-39:",
                                        "CODE-93:", "I2/5:", "Codabar:", "CODABAR:", "QR-Code:", "DataBar:", "ISBN-13:",
                                        "ISBN-10:", "EAN-2:", "EAN-5:", "DataBar-Exp:", "PDF417:"};
    size_t pos = 0;
    const std::string& out = run.out;
    while (pos < out.size()) {
        size_t lineEnd = out.find('\n', pos);
        if (lineEnd == std::string::npos) {
            lineEnd = out.size();
        }
        const std::string line = out.substr(pos, lineEnd - pos);
        bool starts = false;
        for (const char* name : names) {
            // Searching backwards from position 0 can match only at the start of the line. The
            // colon belongs to the name, so DataBar: doesn't match a line that begins with
            // DataBar-Exp:.
            if (line.rfind(name, 0) == 0) {
                starts = true;
            }
        }
        // The lines CODE-128:A, B and EAN-8:1 become two entries, the first holding A, a line feed
        // and B. The test for an empty list lets a first line with an unknown name open an entry,
        // and it ensures that back() below has one to extend.
        if (starts || symbols.empty()) {
            symbols.push_back(line);
        } else {
            symbols.back() += "\n" + line;
        }
        // Steps over the line feed. After a final one pos equals the output's size and the loop
        // ends, so no empty line is added to the last entry.
        pos = lineEnd + 1;
    }
    return symbols;
}

}  // namespace testing
}  // namespace bcode

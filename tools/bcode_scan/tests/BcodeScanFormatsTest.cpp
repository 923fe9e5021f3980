// bcode_scan over every format, each symbol made at test time by its
// reference maker, and over pictures that hold no symbol at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/testing/DataMatrixSymbols.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/SymbolFreePictures.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

using namespace bcode::testing;
using bcode::BarcodeFormat;
using scan_test::expectedLine;

namespace {

// Writes the form --hints takes, such as 0x1000. The longest result, 0xFFFFFFFF, is ten characters
// and a terminator, so it fits the buffer.
std::string hex(uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", word);
    return text;
}

// The enum value is the bit's position in the hint mask: a value of 6 gives 0x40. It has to stay
// below 32, the width of the mask.
uint32_t bit(BarcodeFormat format) { return 1u << static_cast<int>(format); }

// The file goes last, after the options. An empty `options` scans with the default formats.
ToolRun scanWith(const std::string& file, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {scan_test::driverPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    return runTool(argv);
}

// `type` is zint's own number for the symbology. On failure the test is marked failed and an empty
// raster returned, so the remaining formats still run.
GreyRaster zint(int type, const std::string& payload, const std::vector<std::string>& options = {}) {
    const TempDir scratch;
    std::string error;
    auto symbol = zintLinear(type, payload, options, 2, scratch.file("symbol.png"), &error);
    if (!symbol) ADD_FAILURE() << "zint: " << error;
    return symbol ? symbol->raster : GreyRaster{};
}

struct FormatCase {
    const char* name;
    BarcodeFormat format;
    // A function and not a finished picture, so that the symbol is made inside its case's trace
    // and a maker's failure is reported with the format's name.
    std::function<GreyRaster()> make;
    // What the reader must return, which is not always the payload given to the maker.
    std::string text;
    uint32_t alsoOff;  // further bits switched off for the "all but its own" run
};

std::vector<FormatCase> formatCases() {
    // The texts differ from the payloads where the symbology adds or drops characters. Codabar
    // loses its start and stop letters, so A40156B reads as 40156. The EAN and UPC symbols gain a
    // check digit: 590123412345 weighs 17 + 3 x 22 = 83, and 7 more reach 90, so the text ends in
    // 7. zint's type 13 makes EAN-13 from twelve digits and EAN-8 from seven.
    return {
        {"QR_CODE", BarcodeFormat::QR_CODE,
         [] { return renderModules(*qrencodeModules("qrencode \xC3\xA9t\xC3\xA9", {"-8"}), 4, 4); },
         "qrencode \xC3\xA9t\xC3\xA9", 0},
        {"DATA_MATRIX dmtxwrite", BarcodeFormat::DATA_MATRIX,
         [] { return *dmtxwriteImage("dmtxwrite 2024", 'a', "16x16", 5, 20); }, "dmtxwrite 2024", 0},
        {"DATA_MATRIX zint", BarcodeFormat::DATA_MATRIX,
         [] { return renderGrid(*zintDataMatrix("zint matrix", {}), 5, 4); }, "zint matrix", 0},
        {"PDF_417", BarcodeFormat::PDF_417, [] { return zint(55, "PDF417 from zint, 0123456789"); },
         "PDF417 from zint, 0123456789", 0},
        {"CODE_128", BarcodeFormat::CODE_128, [] { return zint(20, "Code-128 x42"); }, "Code-128 x42", 0},
        {"CODE_39", BarcodeFormat::CODE_39, [] { return zint(8, "CODE39-77"); }, "CODE39-77", 0},
        {"CODE_93", BarcodeFormat::CODE_93, [] { return zint(25, "CODE 93/X"); }, "CODE 93/X", 0},
        {"CODABAR", BarcodeFormat::CODABAR, [] { return zint(18, "A40156B"); }, "40156", 0},
        {"CODE_25", BarcodeFormat::CODE_25, [] { return zint(3, "12345678901231"); }, "12345678901231", 0},
        {"EAN_13", BarcodeFormat::EAN_13, [] { return zint(13, "590123412345"); }, "5901234123457", 0},
        {"EAN_8", BarcodeFormat::EAN_8, [] { return zint(13, "1234567"); }, "12345670", 0},
        {"UPC_A", BarcodeFormat::UPC_A, [] { return zint(34, "72527273070"); }, "725272730706",
         bit(BarcodeFormat::EAN_13)},
        {"UPC_E", BarcodeFormat::UPC_E, [] { return zint(37, "0123456"); }, "01234565", 0},
    };
}

TEST(BcodeScanFormats, EveryFormatFromItsReferenceMaker) {
    const uint32_t defaults = bcode::ReaderHints::DEFAULT_HINT.getFlags();
    for (const FormatCase& c : formatCases()) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string file = dir.file("symbol.pgm");
        writePgm(file, c.make());
        const std::string name = bcode::barcodeFormatName(c.format);

        const ToolRun own = scanWith(file, {"--hints=" + hex(bit(c.format))});
        EXPECT_EQ(own.status, 0) << own.err;
        EXPECT_EQ(own.out, expectedLine(c.text, name));

        // With the default formats the line must be the same, format name included, so no other
        // default reader may claim the symbol first.
        const ToolRun plain = scanWith(file, {});
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, own.out);

        // Everything the defaults hold except this format, to show that no other reader takes the
        // symbol for its own. A UPC-A symbol is also a valid EAN-13 one with a leading zero, so
        // for UPC_A the EAN_13 bit has to go as well.
        const uint32_t others = defaults & ~bit(c.format) & ~c.alsoOff;
        const ToolRun without = scanWith(file, {"--hints=" + hex(others)});
        EXPECT_EQ(without.status, 1) << without.out;
        EXPECT_TRUE(without.out.empty());
    }
}

TEST(BcodeScanFormats, OrderDecidesBetweenTwoSymbols) {
    // A Data Matrix at the centre (its detector works outward from there)
    // and a QR Code beside it across a wide white gap.
    const GreyRaster matrix = renderGrid(*zintDataMatrix("centre matrix", {}), 6, 0);
    const GreyRaster qr = renderModules(*qrencodeModules("beside", {"-8"}), 6, 0);
    GreyRaster image;
    image.width = 900;
    image.height = 400;
    // White all over: the symbols are rendered without a margin, so the canvas supplies their
    // quiet zones.
    image.pixels.assign(static_cast<size_t>(image.width) * image.height, 255);
    // Copies without clipping, so the caller keeps the symbol inside the canvas; a row that ran
    // past the right edge would go on at the left of the next one. With left 40 and top 137 the
    // first pixel lands at 137 x 900 + 40 = 123340.
    const auto paste = [&](const GreyRaster& symbol, int left, int top) {
        for (int y = 0; y < symbol.height; ++y) {
            for (int x = 0; x < symbol.width; ++x) {
                image.pixels[static_cast<size_t>(top + y) * image.width + left + x] = symbol.at(x, y);
            }
        }
    };
    paste(matrix, (image.width - matrix.width) / 2, (image.height - matrix.height) / 2);
    paste(qr, 40, (image.height - qr.height) / 2);
    const TempDir dir;
    const std::string file = dir.file("two.pgm");
    writePgm(file, image);

    // The QR Code wins although the Data Matrix has the better place, so the order of the readers
    // decides and not the position.
    EXPECT_EQ(scanWith(file, {}).out, expectedLine("beside", "QR_CODE"));
    // Shows that the Data Matrix is readable in this very picture, and that it lost above only to
    // the order.
    EXPECT_EQ(scanWith(file, {"--hints=0x40"}).out, expectedLine("centre matrix", "DATA_MATRIX"));
    // A mask of zero means no format at all; it does not fall back to the defaults, which would
    // have found the QR Code.
    const ToolRun none = scanWith(file, {"--hints=0x0"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.out.empty());
}

// Over 10 s under the sanitizers: 50 symbol-free pictures drawn by
// ImageMagick (about 12 s of it), each scanned three times (the default
// formats, every format, the round codes; one driver run per set of formats,
// a fresh reader per picture).
TEST(BcodeScanFormats, NoSymbolNoResult) {
    const std::vector<std::vector<std::string>> pictures = symbolFreePictureArguments();
    // An empty list would let the loops below pass without scanning anything.
    ASSERT_EQ(pictures.size(), 50u);
    const TempDir dir;
    std::vector<std::string> files;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Each picture keeps a file of its own, because all of them are scanned together after
        // this loop.
        files.push_back(dir.file("picture" + std::to_string(i) + ".pgm"));
        const ToolRun made = makeSymbolFreePicture(pictures[i], files.back());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    // 0x000FFFFE sets bits 1 to 19. 0x40000 is bit 18 alone, so the round code's reader also runs
    // without the others.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--hints=0x000FFFFE"},
          std::vector<std::string>{"--hints=0x40000"}}) {
        const std::vector<ToolRun> runs = scan_test::scanEach(options, files);
        ASSERT_EQ(runs.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            // Status 1 and not merely a failure: 2 would mean that the picture was never scanned.
            EXPECT_EQ(runs[i].status, 1) << i << " " << pictures[i].front() << " " << runs[i].out << runs[i].err;
            EXPECT_TRUE(runs[i].out.empty()) << i;
        }
    }
}

TEST(BcodeScanFormats, BadArguments) {
    const TempDir dir;
    const std::string file = dir.file("blank.pgm");
    GreyRaster blank;
    blank.width = 40;
    blank.height = 30;
    // 40 x 30 = 1200 white pixels. With nothing to find, an accepted mask ends in 1 and a refused
    // one in 2, so the status alone tells them apart.
    blank.pixels.assign(1200, 255);
    writePgm(file, blank);
    // Eight digits, all 32 bits set, are still accepted, and so is a capital X in the prefix.
    EXPECT_EQ(scanWith(file, {"--hints=0xFFFFFFFF"}).status, 1);
    EXPECT_EQ(scanWith(file, {"--hints=0X1000"}).status, 1);
    // Masks without 0x, with other letters, without digits, with nine digits, empty or signed;
    // then two files, and one that does not exist.
    const std::vector<std::vector<std::string>> bad = {
        {"--frobnicate", file},  {"--hints=12", file},         {"--hints=0xZZ", file},
        {"--hints=0x", file},    {"--hints=0x123456789", file}, {"--hints=", file},
        {"--hints=-0x1", file},  {file, file},                  {dir.file("missing.pgm")},
    };
    for (const auto& args : bad) {
        // Built by hand because scanWith appends a file, and these lists already carry theirs.
        std::vector<std::string> argv = {scan_test::driverPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ToolRun run = runTool(argv);
        EXPECT_EQ(run.status, 2) << args.front();
        EXPECT_TRUE(run.out.empty()) << args.front();
    }
}

}  // namespace

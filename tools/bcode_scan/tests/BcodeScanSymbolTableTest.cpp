// The scan driver over a table of reference symbols made by qrencode at test
// time: versions 1, 2, 7, 10, 27 and 40 at every error-correction level, four
// pixels a module, a four-module quiet zone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "barcode/testing/ImageDistortion.h"
#include "barcode/testing/QrSymbolTable.h"
#include "tools/bcode_scan/tests/ScanDriver.h"

using namespace bcode::testing;
using scan_test::expectedLine;

namespace {

// The table is of QR Codes: the driver runs the QR reader alone, so that a
// picture it cannot read does not go through every other reader as well.
const std::string kQrOnly = "0x1000";

// Every level of one version; the whole table when `onlyVersion` is 0.
std::vector<QrTableSymbol> symbolTable(int onlyVersion = 0) {
    std::vector<std::string> failures;
    std::vector<QrTableSymbol> symbols = qrSymbolTable(onlyVersion, failures);
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
    for (const QrTableSymbol& s : symbols) {
        EXPECT_EQ(s.modules.size, 17 + 4 * s.version) << s.name() << ": qrencode chose another version";
    }
    return symbols;
}

// One case per version, so that the table's scans spread over the test runner's jobs.
class BcodeScanSymbolTableByVersion : public ::testing::TestWithParam<int> {};

TEST_P(BcodeScanSymbolTableByVersion, PlainInvertedAndMirroredSymbolsDecodeWithEveryBinarizer) {
    TempDir dir;
    std::vector<std::string> paths, labels, expected;
    for (const QrTableSymbol& s : symbolTable(GetParam())) {
        const GreyRaster plain = s.picture();
        const std::pair<const char*, GreyRaster> variants[] = {
            {"plain", plain}, {"inverted", inverted(plain)}, {"mirrored", transposed(plain)}};
        const std::string line = expectedLine(s.payload);
        for (const auto& [variant, image] : variants) {
            paths.push_back(dir.file(s.name() + "-" + variant + ".pgm"));
            writePgm(paths.back(), image);
            labels.push_back(s.name() + " " + variant);
            expected.push_back(line);
        }
    }
    // One driver run per binarizer for all the pictures, a fresh reader per
    // picture as a run of its own would have: a sanitized start-up and exit
    // cost about as much as scanning one of these symbols.
    for (int kind = 0; kind < 3; ++kind) {
        const std::vector<ToolRun> runs =
            scan_test::scanEach({"--bin=" + std::to_string(kind), "--hints=" + kQrOnly}, paths);
        ASSERT_EQ(runs.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i) {
            EXPECT_EQ(runs[i].status, 0) << labels[i] << " kind " << kind << ": " << runs[i].err;
            EXPECT_EQ(runs[i].out, expected[i]) << labels[i] << " kind " << kind;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, BcodeScanSymbolTableByVersion, ::testing::ValuesIn(kQrTableVersions),
                         [](const ::testing::TestParamInfo<int>& info) { return "V" + std::to_string(info.param); });

// Rotated by 17 degrees, keystoned by 15 % (the top edge narrower) and
// noisy, by Pillow and NumPy. The same files go to zbarimg as a reference.
// Versions 27 and 40 mostly stay unread: the keystone makes the bottom-left
// finder pattern about a fifth larger than the top ones, and among the many
// finder-like patterns of their data the finder selection, which groups
// candidates by module size, does not put the three together. The assertion
// is therefore the reference reader's count, not a share of the table.
// Near 10 s under the sanitizers: every version's symbol, distorted by
// Python, is scanned at three binarizers and read by zbarimg.
TEST(BcodeScanSymbolTable, DistortedSymbols) {
    TempDir dir;
    const std::vector<QrTableSymbol> symbols = symbolTable();
    int decoded[3] = {0, 0, 0};
    int zbarDecoded = 0;
    std::string missed;
    // Every picture is distorted first, by one Python process.
    std::vector<GreyRaster> plain;
    std::vector<Distortion> distortions;
    for (const QrTableSymbol& s : symbols) {
        plain.push_back(s.picture());
        distortions.push_back(s.distortion());
    }
    const std::vector<GreyRaster> distorted = distortAll(plain, distortions);
    std::vector<std::string> paths;
    for (size_t i = 0; i < symbols.size(); ++i) {
        paths.push_back(dir.file(symbols[i].name() + "-distorted.pgm"));
        writePgm(paths.back(), distorted[i]);
    }
    // One driver run per binarizer for all the pictures, a fresh reader per
    // picture.
    std::vector<std::vector<ToolRun>> runs;
    for (int kind = 0; kind < 3; ++kind) {
        runs.push_back(
            scan_test::scanEach({"--bin=" + std::to_string(kind), std::string("--hints=") + kQrOnly}, paths));
        ASSERT_EQ(runs.back().size(), paths.size());
    }
    for (size_t i = 0; i < symbols.size(); ++i) {
        const QrTableSymbol& s = symbols[i];
        const std::string& path = paths[i];
        const std::string expected = expectedLine(s.payload);
        for (int kind = 0; kind < 3; ++kind) {
            const ToolRun& run = runs[static_cast<size_t>(kind)][i];
            ASSERT_TRUE(run.status == 0 || run.status == 1) << s.name() << " kind " << kind << ": " << run.err;
            if (run.status == 0) {
                // Whatever is decoded is right.
                EXPECT_EQ(run.out, expected) << s.name() << " kind " << kind;
                ++decoded[kind];
            } else {
                missed += " " + s.name() + "/" + std::to_string(kind);
            }
        }
        const ToolRun zbar = runTool({"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", path});
        if (zbar.status == 0 && zbar.out == s.payload + "\n") {
            ++zbarDecoded;
        }
    }
    const int total = static_cast<int>(symbols.size());
    std::printf("distorted symbols decoded: hybrid %d, fast window %d, simple adaptive %d, zbarimg %d, of %d\n",
                decoded[0], decoded[1], decoded[2], zbarDecoded, total);
    std::printf("missed (symbol/kind):%s\n", missed.c_str());
    for (int kind = 0; kind < 3; ++kind) {
        EXPECT_GE(decoded[kind], zbarDecoded) << "kind " << kind;
    }
}

}  // namespace

// Symbols made by zint, read through the hybrid binarizer by our readers and,
// from the same files, by zbarimg.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "barcode/symbologies/oned/tests/OneDTestSupport.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/SymbolRaster.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace oned {
namespace testing {
namespace {

using bcode::testing::GreyRaster;

namespace zint = bcode::testing::zint;

// How zbarimg's reading is compared: in full ("SYMBOLOGY:text"), or only
// for the rows where zbarimg reads differently on purpose, by our text
// against the payload.
enum class ZbarCheck { Full, PayloadOnly };

// One row of the table: what zint is given, which reader gets the picture, and what must come
// back. The zbarEntry field is compared only when zbar is Full, so its content does not matter in
// other rows.
struct SymbolCase {
    std::string name;
    int zintType;
    std::string payload;
    std::vector<std::string> options;
    ReaderKind reader;
    std::string text;
    BarcodeFormat format;
    ZbarCheck zbar;
    std::string zbarEntry;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the struct's bytes.
void PrintTo(const SymbolCase& c, std::ostream* os) { *os << c.name; }

// GS1 modulo 10 over digits that lack their check digit; test-side reference.
int gs1CheckDigit(const std::string& digits) {
    int sum = 0;
    // Weights run from the right, starting at 3, because the missing check digit would itself
    // stand rightmost with weight 1. For 590123412345 the sum is 83, which gives 7.
    bool triple = true;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, triple = !triple) {
        sum += (*it - '0') * (triple ? 3 : 1);
    }
    // The outer modulo turns 10 into 0 when the sum is already a multiple of ten: 1234567 sums to
    // 60 and gets check digit 0.
    return (10 - sum % 10) % 10;
}

// UPC-E data digits as the UPC-A digits they stand for (without check).
std::string upceBody(char system, const std::string& d) {
    // The sixth digit selects where the zeros go, so d must hold six digits. Each branch yields
    // eleven digits. With system 0, 123452 becomes 01220000345, 123453 becomes 01230000045, 123454
    // becomes 01234000005 and 123457 becomes 01234500007.
    switch (d[5]) {
    case '0':
    case '1':
    case '2': return std::string(1, system) + d.substr(0, 2) + d[5] + "0000" + d.substr(2, 3);
    case '3': return std::string(1, system) + d.substr(0, 3) + "00000" + d.substr(3, 2);
    case '4': return std::string(1, system) + d.substr(0, 4) + "00000" + d[4];
    default: return std::string(1, system) + d.substr(0, 5) + "0000" + d[5];
    }
}

std::vector<SymbolCase> symbolCases() {
    // Literals are split after \x01 where the next letters would otherwise be taken as more hex
    // digits. The explicit length matters where the text holds a NUL, as in code93_controls, since
    // construction from a bare literal would stop there. Doubled backslashes are left for zint to
    // interpret under --esc. Expected texts follow the reader, not the payload: Code 39 keeps its
    // check character, Codabar drops its start and stop letters, and a leading zero survives only
    // when the EAN-13 reader runs alone.
    std::vector<SymbolCase> cases = {
        {"ean13", zint::kEan, "590123412345", {}, ReaderKind::UpcEanGroup, "5901234123457", BarcodeFormat::EAN_13,
         ZbarCheck::Full, "EAN-13:5901234123457"},
        {"ean13_leading0_group", zint::kEan, "012345678901", {}, ReaderKind::UpcEanGroup, "123456789012",
         BarcodeFormat::UPC_A, ZbarCheck::Full, "UPC-A:123456789012"},
        {"ean13_leading0_alone", zint::kEan, "012345678901", {}, ReaderKind::Ean13, "0123456789012",
         BarcodeFormat::EAN_13, ZbarCheck::Full, "UPC-A:123456789012"},
        {"ean8", zint::kEan, "1234567", {}, ReaderKind::UpcEanGroup, "12345670", BarcodeFormat::EAN_8, ZbarCheck::Full,
         "EAN-8:12345670"},
        {"upca", zint::kUpcA, "72527273070", {}, ReaderKind::UpcEanGroup, "725272730706", BarcodeFormat::UPC_A,
         ZbarCheck::Full, "UPC-A:725272730706"},
        {"upca_reader_alone", zint::kUpcA, "72527273070", {}, ReaderKind::UpcA, "725272730706", BarcodeFormat::UPC_A,
         ZbarCheck::Full, "UPC-A:725272730706"},
        {"code128_sets_a_b_c_shift", zint::kCode128, std::string("abc\x01" "def12345678", 15), {},
         ReaderKind::Code128, std::string("abc\x01" "def12345678", 15), BarcodeFormat::CODE_128, ZbarCheck::Full,
         std::string("CODE-128:abc\x01" "def12345678", 24)},
        {"code128_set_a", zint::kCode128, std::string("AB\x01" "CD", 5), {}, ReaderKind::Code128,
         std::string("AB\x01" "CD", 5), BarcodeFormat::CODE_128, ZbarCheck::Full,
         std::string("CODE-128:AB\x01" "CD", 14)},
        {"code128_fnc4", zint::kCode128, "\xe9t\xe9 caf\xe9", {"--binary"}, ReaderKind::Code128, "\xe9t\xe9 caf\xe9",
         BarcodeFormat::CODE_128, ZbarCheck::PayloadOnly, ""},
        {"gs1_128", zint::kGs1_128, "[01]12345678901231", {}, ReaderKind::Code128, "0112345678901231",
         BarcodeFormat::CODE_128, ZbarCheck::Full, "CODE-128:0112345678901231"},
        {"code39_shift_and_check", zint::kCode39, "AB+C$D/E%F 1-2.3", {"--vers=1"}, ReaderKind::Code39,
         "AB+C$D/E%F 1-2.3A", BarcodeFormat::CODE_39, ZbarCheck::Full, "CODE-39:AB+C$D/E%F 1-2.3A"},
        {"code93_full_ascii", zint::kCode93, "Code 93 @ ` \\t\\x7f", {"--esc"}, ReaderKind::Code93,
         "Code 93 @ ` \t\x7f", BarcodeFormat::CODE_93, ZbarCheck::Full, "CODE-93:Code 93 @ ` \t\x7f"},
        {"code93_controls", zint::kCode93, "a\\x01b\\x1bz\\x00!", {"--esc"}, ReaderKind::Code93,
         std::string("a\x01" "b\x1b" "z\0!", 7), BarcodeFormat::CODE_93, ZbarCheck::PayloadOnly, ""},
        {"itf6", zint::kItf, "123456", {}, ReaderKind::Code25, "123456", BarcodeFormat::CODE_25, ZbarCheck::Full,
         "I2/5:123456"},
        {"itf14", zint::kItf, "12345678901231", {}, ReaderKind::Code25, "12345678901231", BarcodeFormat::CODE_25,
         ZbarCheck::Full, "I2/5:12345678901231"},
        {"itf20", zint::kItf, "98765432109876543210", {}, ReaderKind::Code25, "98765432109876543210",
         BarcodeFormat::CODE_25, ZbarCheck::Full, "I2/5:98765432109876543210"},
        {"codabar", zint::kCodabar, "A40156B", {}, ReaderKind::Codabar, "40156", BarcodeFormat::CODABAR, ZbarCheck::Full,
         "Codabar:A40156B"},
    };
    // UPC-E in both number systems with every last data digit, so that all
    // four expansion rules are met.
    for (char system : {'0', '1'}) {
        for (char last = '0'; last <= '9'; ++last) {
            const std::string data = std::string("12345") + last;
            // The check digit belongs to the expanded number, not to the short one. For system 0
            // and data 123450 the expansion is 01200000345, its weighted sum is 35, and the text
            // becomes 01234505.
            const std::string text =
                std::string(1, system) + data + static_cast<char>('0' + gs1CheckDigit(upceBody(system, data)));
            // Rows of number system 1 carry a zbarEntry too, but PayloadOnly keeps it from being
            // compared.
            cases.push_back({std::string("upce_ns") + system + "_" + last, zint::kUpcE, std::string(1, system) + data,
                             {}, ReaderKind::UpcEanGroup, text, BarcodeFormat::UPC_E,
                             system == '0' ? ZbarCheck::Full : ZbarCheck::PayloadOnly, "UPC-E:" + text});
        }
    }
    return cases;
}

// Dark columns of row y: the first and the last.
std::pair<int, int> darkExtent(const GreyRaster& raster, int y) {
    // Both stay -1 when the row has no pixel below 128. Otherwise last is the column of the final
    // dark pixel itself, not the one after it.
    int first = -1;
    int last = -1;
    for (int x = 0; x < raster.width; ++x) {
        if (raster.at(x, y) < 128) {
            if (first < 0) {
                first = x;
            }
            last = x;
        }
    }
    return {first, last};
}

GreyRaster padRight(const GreyRaster& raster, int extra) {
    GreyRaster padded;
    padded.width = raster.width + extra;
    padded.height = raster.height;
    // The whole picture starts white, so the added columns need no further work.
    padded.pixels.assign(static_cast<size_t>(padded.width) * static_cast<size_t>(padded.height), 255);
    for (int y = 0; y < raster.height; ++y) {
        // Rows are copied one at a time because source and target have different strides.
        std::copy_n(raster.pixels.begin() + static_cast<ptrdiff_t>(y) * raster.width, raster.width,
                    padded.pixels.begin() + static_cast<ptrdiff_t>(y) * padded.width);
    }
    return padded;
}

class SymbolTable : public ::testing::TestWithParam<SymbolCase> {};

// Every case is read four times, at two scales and both ways up, and zbarimg gets the same pixels
// as our reader through the PGM file. A failed ASSERT ends the whole case, including the scales
// and turns still to come.
TEST_P(SymbolTable, ReadUprightAndTurnedAtTwoScalesAgreeingWithZbar) {
    const SymbolCase& c = GetParam();
    const bcode::testing::TempDir scratch("oned-e2e-");
    for (int scale : {2, 3}) {
        const std::string png = scratch.file(c.name + "_" + std::to_string(scale) + ".png");
        std::string error;
        const auto symbol = bcode::testing::zintLinear(c.zintType, c.payload, c.options, scale, png, &error);
        ASSERT_TRUE(symbol.has_value()) << error;
        for (bool turned : {false, true}) {
            SCOPED_TRACE(c.name + " scale " + std::to_string(scale) + (turned ? " turned" : " upright"));
            // White added on the right makes the picture lopsided, so that a
            // point left in mirrored-row coordinates lands outside the bars.
            const GreyRaster padded = padRight(symbol->raster, symbol->raster.width / 2);
            // Padding comes before turning, so the white ends up on the left of a turned picture.
            // With a symbol picture 200 wide, the padded one is 300 wide and the turned symbol
            // picture fills columns 100 to 299. A point at 10 in the mirrored row belongs at 290;
            // left unmapped, it would fall in the white.
            const GreyRaster raster = turned ? bcode::testing::rotated180(padded) : padded;
            const std::string file =
                scratch.file(c.name + "_" + std::to_string(scale) + (turned ? "_turned" : "") + ".pgm");
            bcode::testing::writePgm(file, raster);

            OwnedReader reader = makeReader(c.reader);
            Ref<Result> result = reader.decode(hybridBitmap(raster));
            // This must be fatal, since the lines below dereference the result.
            ASSERT_FALSE(result.empty());
            EXPECT_EQ(resultText(result), c.text);
            EXPECT_EQ(result->getFormat(), c.format);

            // Points inside the dark extent of their own row.
            ArrayRef<Ref<ResultPoint>>& points = result->getResultPoints();
            ASSERT_EQ(points.size(), 2);
            for (int i = 0; i < 2; ++i) {
                const int y = static_cast<int>(points[i]->getY());
                // The row is checked before darkExtent uses it to index pixels, so a bad point
                // fails the test instead of reading outside the raster.
                ASSERT_GE(y, 0);
                ASSERT_LT(y, raster.height);
                const auto [first, last] = darkExtent(raster, y);
                // The extent is taken from the point's own row, so the check does not rely on all
                // rows having the same bars.
                EXPECT_GE(points[i]->getX(), static_cast<float>(first)) << "point " << i;
                // A point may sit on the boundary just after the last bar.
                EXPECT_LE(points[i]->getX(), static_cast<float>(last + 1)) << "point " << i;
            }
            // Left to right in the image: upright the start comes first.
            if (!turned) {
                EXPECT_LT(points[0]->getX(), points[1]->getX());
            } else {
                // Points keep the symbol's order, not the picture's: point 0 still marks the
                // start, which lies on the right after the turn.
                EXPECT_GT(points[0]->getX(), points[1]->getX());
            }

            const std::vector<std::string> zbar = bcode::testing::zbarRead(file);
            // The payload-only rows were already compared with the payload
            // above (their expected texts are the payload's own).
            if (c.zbar == ZbarCheck::Full) {
                // The entry may stand anywhere in the list, so additional readings by zbarimg do
                // not fail the case.
                EXPECT_NE(std::find(zbar.begin(), zbar.end(), c.zbarEntry), zbar.end())
                    << "zbarimg read: " << (zbar.empty() ? std::string("nothing") : zbar.front());
            }
        }
    }
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores. It also names the scratch files.
INSTANTIATE_TEST_SUITE_P(Zint, SymbolTable, ::testing::ValuesIn(symbolCases()),
                         [](const ::testing::TestParamInfo<SymbolCase>& info) { return info.param.name; });

}  // namespace
}  // namespace testing
}  // namespace oned
}  // namespace bcode

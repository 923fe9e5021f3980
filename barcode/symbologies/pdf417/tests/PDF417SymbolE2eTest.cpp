// PDF417 symbols drawn by zint at test time, read back by the reader front
// end upright and turned by 180 degrees. zbarimg reads no PDF417, so the
// payload itself is the reference.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/symbologies/pdf417/PDF417Reader.h"
#include "barcode/testing/BinarizedBitmap.h"
#include "barcode/testing/LinearSymbols.h"
#include "barcode/testing/TempDir.h"

namespace bcode {
namespace pdf417 {
namespace {

using testing::GreyRaster;

// One row of the parameter table; the name ends up as part of the test's name, so each row needs
// its own, made of letters, digits and underscores only.
struct Case {
    const char* name;
    std::string payload;
    bool binary;
    int secure;
    int scale;
    int cols;  // 0: zint's choice
    int rows;  // 0: zint's choice
};

// The zeros count towards the total: digits(44, 8, 5) gives five zeros and then 39 drawn digits.
// The fixed seed and the plain remainder, in place of a library distribution, give the same
// payload in every run and with every standard library.
std::string digits(int count, unsigned seed, int leadingZeros = 0) {
    std::mt19937 random(seed);
    std::string text(static_cast<size_t>(leadingZeros), '0');
    while (static_cast<int>(text.size()) < count) {
        text.push_back(static_cast<char>('0' + random() % 10));
    }
    return text;
}

// Draws from the full range 0 to 255, so a payload may hold zero bytes and has to travel with its
// length, not as a C string.
std::string bytes(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::string data;
    for (int i = 0; i < count; ++i) {
        data.push_back(static_cast<char>(random() % 256));
    }
    return data;
}

// Upper, lower, mixed and punctuation sub-modes, a shift to upper inside
// lower case and a punctuation shift inside upper case.
const std::string kAllSubModes = "PDF417 reads lower text, MIXED 0123456789 & = + %; aBc ABC!DEF {punct} [x] 'q' \"w\"";

// Byte compaction packs six bytes into five codewords, so lengths 6 and 12 come out even while 1,
// 7, 100 and 301 leave a rest. Numeric compaction works in groups of up to 44 digits: 44 fills one
// group, 45 starts a second, and leading zeros show whether they survive the change of number
// base. The rows together use every security level from 0 to 8. Literals such as "\xCD" "0099" are
// split because a hex escape swallows all the hex digits that follow it.
std::vector<Case> cases() {
    return {
        {"text_s0", kAllSubModes, false, 0, 2, 0, 0},
        {"text_s1_cols3", kAllSubModes, false, 1, 3, 3, 0},
        {"text_s2_cols6", kAllSubModes, false, 2, 2, 6, 0},
        {"text_s3", kAllSubModes, false, 3, 3, 0, 0},
        {"text_s4_cols10", kAllSubModes, false, 4, 2, 10, 0},
        {"bytes6_s2", bytes(6, 1), true, 2, 2, 0, 0},
        {"bytes7_s5", bytes(7, 2), true, 5, 3, 4, 0},
        {"bytes12_s3", bytes(12, 3), true, 3, 2, 0, 0},
        {"bytes1_s1", bytes(1, 4), true, 1, 2, 0, 0},
        {"bytes100_s6_cols8", bytes(100, 5), true, 6, 2, 8, 0},
        {"bytes301_s4", bytes(301, 6), true, 4, 2, 12, 0},
        {"byte_amid_text", std::string("caf\xE9 au lait, na\xEFve \x80 end"), true, 2, 2, 0, 0},
        {"digits13", digits(13, 7), false, 2, 2, 0, 0},
        {"digits44_zeros", digits(44, 8, 5), false, 3, 3, 0, 0},
        {"digits45", digits(45, 9), false, 7, 2, 0, 0},
        {"digits100_zeros", digits(100, 10, 12), false, 5, 2, 5, 0},
        {"digits1000_s8", digits(1000, 11), false, 8, 2, 20, 0},
        {"rows90", digits(400, 12, 3), false, 4, 3, 6, 90},
        {"text_s8_cols3", kAllSubModes + kAllSubModes, false, 8, 2, 30, 0},
        // One byte above 0x7F at the start, in the middle and at the end of
        // text, digits and bytes: the encoder shifts to bytes for it.
        {"high_lead_digits", "\xCD" + digits(20, 13), true, 0, 2, 0, 0},
        {"high_lead_digits_s2",
         "\xCD"
         "0099" +
             digits(12, 14),
         true, 2, 2, 0, 0},
        {"high_lead_text", "\xCDHello, PDF417 world", true, 1, 2, 0, 0},
        {"high_mid_text", "Hello \xE9 world", true, 0, 2, 0, 0},
        {"high_end_text", "Hello world\xFF", true, 3, 2, 0, 0},
        {"high_mid_digits", digits(20, 15) + "\x80" + digits(20, 16), true, 2, 2, 0, 0},
        {"high_end_digits", digits(30, 17) + "\xC0", true, 4, 2, 0, 0},
        {"high_lead_bytes", "\xCD" + bytes(11, 18), true, 2, 2, 0, 0},
        {"high_two_lead",
         "\xCD\xCE"
         "ABC",
         true, 1, 2, 0, 0},
    };
}

class PDF417SymbolE2e : public ::testing::TestWithParam<Case> {};

// Returns the first non-empty result of binarizer kinds 0, 1 and 2, or an empty one when all three
// fail. A test therefore passes as soon as one kind reads the picture and does not show which.
// Each try gets a new reader, so nothing carries over from a failed one.
Ref<Result> readWithAnyBinarizer(const GreyRaster& image) {
    for (int binarizer = 0; binarizer < 3; ++binarizer) {
        PDF417Reader reader;
        Ref<Result> result = reader.decode(testing::binarizedBitmap(image, binarizer), ReaderHints(), nullptr);
        if (result) {
            return result;
        }
    }
    return Ref<Result>();
}

TEST_P(PDF417SymbolE2e, ReadsPayloadUprightAndTurned) {
    const Case& c = GetParam();
    const testing::TempDir scratch("bcode-pdf417-");
    std::vector<std::string> options = {"--secure=" + std::to_string(c.secure)};
    if (c.binary) {
        options.push_back("--binary");
    }
    if (c.cols > 0) {
        options.push_back("--cols=" + std::to_string(c.cols));
    }
    if (c.rows > 0) {
        options.push_back("--rows=" + std::to_string(c.rows));
    }
    std::string error;
    auto symbol = testing::zintLinear(55, c.payload, options, c.scale, scratch.file("symbol.png"), &error);
    // The symbol is dereferenced below, so the test stops here on failure and prints the error
    // text that the helper filled in.
    ASSERT_TRUE(symbol) << error;

    // Both directions use the one drawn symbol, so a failure in only one of them points at the
    // reading and not at the drawing.
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned 180" : "upright");
        const GreyRaster image = turned ? testing::rotated180(symbol->raster) : symbol->raster;
        Ref<Result> result = readWithAnyBinarizer(image);
        // An empty result must not reach the lines below. The assertion leaves the whole test
        // body, so a failed upright reading means that the turned one is not tried.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getText()->getText(), c.payload);
        EXPECT_EQ(result->getFormat(), BarcodeFormat::PDF_417);
        // Asserted, not just expected, because the loop indexes points 0 to 3.
        ASSERT_EQ(result->getResultPoints().size(), 4);
        for (int i = 0; i < 4; ++i) {
            const Ref<ResultPoint>& p = result->getResultPoints()[i];
            // The points must lie inside the picture, from 0 up to but not including the width or
            // height. Neither their order nor their distance from the true corners is checked.
            EXPECT_GE(p->getX(), 0.0f);
            EXPECT_LT(p->getX(), static_cast<float>(image.width));
            EXPECT_GE(p->getY(), 0.0f);
            EXPECT_LT(p->getY(), static_cast<float>(image.height));
        }
    }
}

// ECI designators written by zint: the text comes out in the designated
// character set's bytes, the set is named in the result, and no designator
// leaks into the text.
TEST(PDF417EciE2e, ZintEciSymbols) {
    struct EciCase {
        int eci;
        std::string input;  // UTF-8, as zint takes it
        std::string bytes;  // what the symbol carries
        std::string charset;
    };
    // The bytes column is the input converted by hand: e with acute is C3 A9 in UTF-8 but the
    // single byte E9 in ISO 8859-1, and the L with stroke, C5 81, becomes A3 in Cp1250. The
    // literals break before the letter d because it is a hex digit and would otherwise join the
    // escape in front of it.
    const EciCase cases[] = {
        {26, "\xE2\x98\x83 snow", "\xE2\x98\x83 snow", "UTF8"},
        {3, "caf\xC3\xA9 au lait", "caf\xE9 au lait", "ISO8859_1"},
        {21,
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA 2024",
         "\xA3\xF3"
         "d\x9F 2024",
         "Cp1250"},
        {26, "1234567890123456 \xE2\x82\xAC", "1234567890123456 \xE2\x82\xAC", "UTF8"},
    };
    const testing::TempDir scratch("bcode-pdf417-eci-");
    for (const EciCase& c : cases) {
        // The trace names the failing entry. An assertion that fails in this loop also ends the
        // test for the entries after it.
        SCOPED_TRACE("eci " + std::to_string(c.eci) + " " + c.input);
        std::string error;
        auto symbol =
            testing::zintLinear(55, c.input, {"--eci=" + std::to_string(c.eci)}, 2, scratch.file("eci.png"), &error);
        ASSERT_TRUE(symbol) << error;
        Ref<Result> result = readWithAnyBinarizer(symbol->raster);
        ASSERT_TRUE(result);
        // Compares the bytes as the symbol carries them, so a reader that converted the text to
        // UTF-8 would fail on the second and third entries.
        EXPECT_EQ(result->getText()->getText(), c.bytes);
        EXPECT_EQ(result->charset, c.charset);
    }
}

// The generator replaces the numeric suffixes with the case names, so that a single case can be
// picked by a test filter.
INSTANTIATE_TEST_SUITE_P(Zint, PDF417SymbolE2e, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pdf417
}  // namespace bcode

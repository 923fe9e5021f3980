// Points, results, format names and reader hints.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "barcode/core/common/BarcodeFormat.h"
#include "barcode/core/common/OneDResultPoint.h"
#include "barcode/core/common/ReaderHints.h"
#include "barcode/core/common/Result.h"
#include "barcode/core/common/ResultPoint.h"
#include "barcode/core/common/String.h"
#include "barcode/testing/DiagnosticCapture.h"

namespace bcode {
namespace {

// The new point goes straight into a counted Ref, so the tests can build points inside an
// expression and never delete them.
Ref<ResultPoint> point(float x, float y) { return Ref<ResultPoint>(new ResultPoint(x, y)); }

// Right triangle sides 3 and 4 give sqrt(9 + 16) = 5, which a float holds exactly, so those checks
// compare for equality. sqrt(2) is rounded, so that check allows a few units in the last place.
TEST(BcodeResultPoint, DistanceAndEquality) {
    EXPECT_EQ(ResultPoint::distance(point(0, 0), point(3, 4)), 5.0f);
    EXPECT_EQ(ResultPoint::distance(point(1, 1), point(1, 1)), 0.0f);
    EXPECT_FLOAT_EQ(ResultPoint::distance(point(0, 0), point(1, 1)), std::sqrt(2.0f));

    // Equality has a tolerance, applied to x and y separately. A gap of 0.0000005 still counts as
    // equal and one of 0.00001 does not. Both literals differ from 1.0f as floats, so the first
    // check is not simply comparing equal numbers.
    EXPECT_TRUE(point(1.0f, 2.0f)->equals(point(1.0000005f, 2.0f)));
    EXPECT_FALSE(point(1.0f, 2.0f)->equals(point(1.00001f, 2.0f)));
    EXPECT_FALSE(point(1.0f, 2.0f)->equals(point(1.0f, 2.00001f)));

    ResultPoint fromInts(3, -4);
    EXPECT_EQ(fromInts.getX(), 3.0f);
    EXPECT_EQ(fromInts.getY(), -4.0f);
    fromInts.setX(1.5f);
    fromInts.setY(2.5f);
    EXPECT_EQ(fromInts.getX(), 1.5f);
    EXPECT_EQ(fromInts.getY(), 2.5f);
    EXPECT_EQ(ResultPoint().getX(), 0.0f);

    // A OneDResultPoint held through the base Ref is measured like any other point: equal x, and 7
    // - 3 = 4 in y.
    Ref<ResultPoint> oned(new oned::OneDResultPoint(2.5f, 7.0f));
    EXPECT_EQ(ResultPoint::distance(oned, point(2.5f, 3.0f)), 4.0f);
}

// The four inputs are the same triangle in different orders, so one output is expected for all of
// them. The corner opposite the longest side, (0,0) facing the side of about 14.1, goes in the
// middle. The outer two are then ordered by turning direction: with (0,10) first and (10,0) last,
// the cross product around the middle point is 10 * 10 - 0 * 0 = 100, which is positive.
TEST(BcodeResultPoint, OrderCornerTriple) {
    struct Case {
        std::vector<std::pair<float, float>> in;
        std::vector<std::pair<float, float>> out;
    };
    const std::vector<Case> cases = {
        // Corner first in the input; z = -100 swaps the outer two.
        {{{0, 0}, {10, 0}, {0, 10}}, {{0, 10}, {0, 0}, {10, 0}}},
        // Same triangle, the other turning: no swap.
        {{{0, 0}, {0, 10}, {10, 0}}, {{0, 10}, {0, 0}, {10, 0}}},
        // Corner second or last in the input.
        {{{10, 0}, {0, 0}, {0, 10}}, {{0, 10}, {0, 0}, {10, 0}}},
        {{{10, 0}, {0, 10}, {0, 0}}, {{0, 10}, {0, 0}, {10, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<Ref<ResultPoint>> points;
        for (const auto& [x, y] : c.in) {
            points.push_back(point(x, y));
        }
        // Reorders the vector in place, so the checks below read the same vector that was passed
        // in.
        ResultPoint::orderCornerTriple(points);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(points[i]->getX(), c.out[i].first) << "point " << i;
            EXPECT_EQ(points[i]->getY(), c.out[i].second) << "point " << i;
        }
    }
}

// The short constructor must leave the optional fields at values that callers can tell from real
// data: -1 for the numbers, "UTF-8" for the charset and the string "0", not an empty one, for
// ecLevel.
TEST(BcodeResult, ConstructorsFillDefaults) {
    Ref<String> text(new String(std::string("hello")));
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = point(1, 2);
    points[1] = point(3, 4);
    Result shortForm(text, ArrayRef<char>(), points, BarcodeFormat::CODE_128);
    EXPECT_EQ(shortForm.getText()->getText(), "hello");
    EXPECT_TRUE(shortForm.getRawBytes().empty());
    EXPECT_EQ(shortForm.getResultPoints().size(), 2);
    EXPECT_EQ(shortForm.getFormat(), BarcodeFormat::CODE_128);
    EXPECT_EQ(shortForm.charset, "UTF-8");
    EXPECT_EQ(shortForm.versionNumber, -1);
    EXPECT_EQ(shortForm.reservedValue, -1);
    EXPECT_EQ(shortForm.binarizerIndex, -1);
    EXPECT_EQ(shortForm.ecLevel, "0");
    EXPECT_EQ(shortForm.getAuxText(), "");
    EXPECT_EQ(shortForm.engineText, "");

    ArrayRef<char> raw(3);
    // The long form takes neither reservedValue nor binarizerIndex, so both still read -1 below.
    Result longForm(text, raw, points, BarcodeFormat::QR_CODE, "GB2312", 7, "M", "BYTE");
    EXPECT_EQ(longForm.charset, "GB2312");
    EXPECT_EQ(longForm.versionNumber, 7);
    EXPECT_EQ(longForm.ecLevel, "M");
    EXPECT_EQ(longForm.getAuxText(), "BYTE");
    EXPECT_EQ(longForm.reservedValue, -1);
    EXPECT_EQ(longForm.binarizerIndex, -1);
    // Compares addresses, not contents: the result refers to the caller's buffer, so a later write
    // to raw would show in the result too.
    EXPECT_EQ(longForm.getRawBytes().array(), raw.array());
}

// CODE_25 is number 19, so 20 is the first value past the named formats and -1 lies before them.
// Both must give an empty name instead of an index outside the table.
TEST(BcodeBarcodeFormat, NameTable) {
    const std::vector<std::pair<BarcodeFormat, std::string>> names = {
        {BarcodeFormat::NONE, ""},           {BarcodeFormat::AZTEC, "AZTEC"},
        {BarcodeFormat::DATA_MATRIX, "DATA_MATRIX"}, {BarcodeFormat::PDF_417, "PDF_417"},
        {BarcodeFormat::QR_CODE, "QR_CODE"}, {BarcodeFormat::UPC_EAN_EXTENSION, "UPC_EAN_EXTENSION"},
        {BarcodeFormat::VQ_CODE, "VQ_CODE"}, {BarcodeFormat::CODE_25, "CODE_25"},
        {static_cast<BarcodeFormat>(20), ""}, {static_cast<BarcodeFormat>(-1), ""},
    };
    for (const auto& [format, name] : names) {
        EXPECT_EQ(barcodeFormatName(format), name) << static_cast<int>(format);
    }
    // The table entry for NONE is a null pointer, while barcodeFormatName() gives an empty string
    // for it. Code that reads the table directly has to handle the null itself.
    EXPECT_EQ(BARCODE_FORMAT_NAMES[0], nullptr);
}

// Follows the flag word through setters that each own one bit, then through formats, where format
// n owns bit n.
TEST(BcodeReaderHints, DefaultsAndFlags) {
    ReaderHints hints;
    EXPECT_FALSE(hints.isThorough());
    EXPECT_FALSE(hints.getCheckFlag());
    EXPECT_FALSE(hints.isVideoMode());
    EXPECT_FALSE(hints.getAiFlag());
    EXPECT_EQ(hints.getFlags(), 0u);
    EXPECT_TRUE(hints.getAttachedObject().empty());
    for (int f = 0; f < BARCODE_FORMAT_COUNT; ++f) {
        EXPECT_FALSE(hints.containsFormat(static_cast<BarcodeFormat>(f)));
    }

    hints.setThorough(true);
    EXPECT_TRUE(hints.isThorough());
    // Thorough is bit 31 and the check flag is bit 25, so both together read 0x80000000 +
    // 0x02000000 = 0x82000000. Clearing them one after the other must bring the word back to zero.
    EXPECT_EQ(hints.getFlags(), 0x80000000u);
    hints.setCheckFlag(true);
    EXPECT_EQ(hints.getFlags(), 0x82000000u);
    hints.setThorough(false);
    hints.setCheckFlag(false);
    EXPECT_EQ(hints.getFlags(), 0u);
    // Video mode stays on while the flags are next expected to be exactly 0x40000, so it takes no
    // bit in the value getFlags() returns.
    hints.setVideoMode(true);
    EXPECT_TRUE(hints.isVideoMode());

    // Formats add up: VQ_CODE sets bit 18 (0x40000), and CODE_25 adds bit 19 (0x80000), giving
    // 0xC0000.
    hints.addFormat(BarcodeFormat::VQ_CODE);
    EXPECT_EQ(hints.getFlags(), 0x40000u);
    hints.addFormat(BarcodeFormat::CODE_25);
    EXPECT_EQ(hints.getFlags(), 0xC0000u);
    EXPECT_TRUE(hints.containsFormat(BarcodeFormat::CODE_25));
    EXPECT_FALSE(hints.containsFormat(BarcodeFormat::QR_CODE));
}

TEST(BcodeReaderHints, UnknownFormatsAreRefusedWithADiagnostic) {
    // The capture has to exist before the first refused call, or that call's line would be missed.
    testing::DiagnosticCapture capture;
    ::testing::internal::CaptureStdout();
    ReaderHints hints;
    hints.addFormat(BarcodeFormat::NONE);
    hints.addFormat(static_cast<BarcodeFormat>(20));
    hints.addFormat(static_cast<BarcodeFormat>(-3));
    // Reading the captured text also ends the capture. It must be empty, because the message
    // belongs in the diagnostic sink and not on standard output.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(hints.getFlags(), 0u);
    // One line per refused call, compared letter by letter, so a change to the message text has to
    // be made here as well.
    EXPECT_EQ(capture.lines(), std::vector<std::string>(3, "Unrecognizd barcode format"));

    // setFlags() bypasses the check in addFormat(), so containsFormat() must do its own range
    // check: bits 0 and 20 are set here and still do not count as formats.
    hints.setFlags(1u);  // bit 0 set by hand
    EXPECT_FALSE(hints.containsFormat(BarcodeFormat::NONE));
    hints.setFlags(1u << 20);
    EXPECT_FALSE(hints.containsFormat(static_cast<BarcodeFormat>(20)));
}

// The presets are nested: every bit of PRODUCT_HINT is also in ONED_HINT, and DEFAULT_HINT adds
// bits 1, 6, 11 and 12 to that.
TEST(BcodeReaderHints, Presets) {
    EXPECT_EQ(ReaderHints::PRODUCT_HINT.getFlags(), 0x0001A180u);
    EXPECT_EQ(ReaderHints::ONED_HINT.getFlags(), 0x0009A3BCu);
    EXPECT_EQ(ReaderHints::DEFAULT_HINT.getFlags(), 0x0009BBFEu);
    const ReaderHints& all = ReaderHints::DEFAULT_HINT;
    // Of the format bits 1 to 19, fifteen are set, which leaves exactly the four formats listed
    // below.
    EXPECT_EQ(__builtin_popcount(all.getFlags()), 15);
    for (BarcodeFormat absent : {BarcodeFormat::VQ_CODE, BarcodeFormat::MAXICODE,
                                 BarcodeFormat::RSS_EXPANDED, BarcodeFormat::UPC_EAN_EXTENSION}) {
        EXPECT_FALSE(all.containsFormat(absent));
    }
    for (const ReaderHints* preset :
         {&ReaderHints::PRODUCT_HINT, &ReaderHints::ONED_HINT, &ReaderHints::DEFAULT_HINT}) {
        EXPECT_FALSE(preset->getCheckFlag());
        EXPECT_FALSE(preset->isThorough());
        EXPECT_FALSE(preset->isVideoMode());
        EXPECT_TRUE(preset->getTag().empty());
        EXPECT_TRUE(preset->getAttachedObject().empty());
        EXPECT_EQ(preset->getScoreValue(), 0);
    }
}

TEST(BcodeReaderHints, CopiesShareTheAttachedObject) {
    ReaderHints hints;
    Ref<Counted> observer(new ResultPoint(1, 1));
    hints.setAttachedObject(observer);
    hints.setTag("tag");
    hints.setScoreValue(9);
    ReaderHints copy(hints);
    EXPECT_EQ(copy.getAttachedObject().get(), observer.get());
    // Three owners hold the object: observer, hints and copy. A count of 1 or 2 would mean that a
    // set of hints kept a bare pointer.
    EXPECT_EQ(observer->referenceCount(), 3);
    EXPECT_EQ(copy.getTag(), "tag");
    EXPECT_EQ(copy.getScoreValue(), 9);
    ReaderHints assigned;
    assigned = copy;
    EXPECT_EQ(assigned.getAttachedObject().get(), observer.get());
}

TEST(BcodeString, AppendAccessAndSubstring) {
    // The number reserves room and is not content, so the text starts out empty.
    String text(16);
    EXPECT_EQ(text.getText(), "");
    text.append(std::string("ab"));
    text.append('c');
    EXPECT_EQ(text.getText(), "abc");
    EXPECT_EQ(text.charAt(1), 'b');
    EXPECT_EQ(text.substring(1)->getText(), "bc");
    // A start equal to the length is still valid and gives an empty string. One step further, or a
    // negative start, throws.
    EXPECT_EQ(text.substring(3)->getText(), "");
    EXPECT_THROW(text.substring(4), std::out_of_range);
    EXPECT_THROW(text.substring(-1), std::out_of_range);
    // Bytes pass through unconverted.
    String bytes(std::string("\xC4\xE3\0x", 4));
    // The four bytes are C4, E3, a zero and the letter x. Size and text must carry on past the
    // zero, where a C string would end.
    EXPECT_EQ(bytes.size(), 4);
    EXPECT_EQ(bytes.getText()[2], '\0');
}

}  // namespace
}  // namespace bcode

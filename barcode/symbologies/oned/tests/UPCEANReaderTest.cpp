/*
 * Checks the UPC/EAN readers below the level of whole pictures: check digits, UPC-E expansion,
 * digit tables, the per-row digit cache, group membership and the start guard. Rows are spelled as
 * strings of '0' and '1' and turned into bit arrays. Where a test measures runs through a context,
 * recordRowRuns fills that context from the row first, and resetDigitCache follows before digits
 * are decoded. Several tests then alter the context by hand, to show whether an answer comes from
 * the row or from stored state.
 */
#include "barcode/symbologies/oned/UPCEANReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/symbologies/oned/tests/OneDTestSupport.h"
#include "barcode/testing/DiagnosticCapture.h"

namespace bcode {
namespace oned {
namespace {

Ref<BitArray> upceanBitRow(const std::string& pixels) {
    Ref<BitArray> row(new BitArray(static_cast<int>(pixels.size())));
    for (size_t i = 0; i < pixels.size(); ++i) {
        row->getBitArray()[i] = pixels[i] == '1' ? 1 : 0;
    }
    // Comes after the loop because the pixels are written straight into the array, and the caches
    // have to be built from the finished row.
    row->rebuildNextCaches();
    return row;
}

// Pixels for runs of the given widths, the first of colour `first`.
std::string runs(const std::vector<int>& widths, char first) {
    std::string pixels;
    char colour = first;
    for (int w : widths) {
        pixels.append(static_cast<size_t>(w), colour);
        // The colour flips after every width, so {2, 2, 2} starting with '1' gives "110011". A
        // width of 0 would still flip it and merge the runs on either side.
        colour = colour == '1' ? '0' : '1';
    }
    return pixels;
}

Ref<String> digitsOf(const std::string& s) { return Ref<String>(new String(s)); }

TEST(UPCEANChecks, ChecksumAndCheckDigit) {
    EAN13Reader reader;
    const std::string good = "2905731468205";
    EXPECT_TRUE(reader.checkChecksum(digitsOf(good)));
    for (size_t i = 0; i < good.size(); ++i) {
        std::string changed = good;
        // Raises one digit by one, with 9 wrapping to 0. Weights are 1 and 3, so the sum moves by
        // 1 or 3 modulo 10 and no single change of this kind can go unnoticed.
        changed[i] = static_cast<char>('0' + (changed[i] - '0' + 1) % 10);
        EXPECT_FALSE(reader.checkChecksum(digitsOf(changed))) << changed;
    }
    // The last but one character is the letter O, not a zero: a character that is no digit fails
    // the check.
    EXPECT_FALSE(reader.checkChecksum(digitsOf("29057314682O5")));
    EXPECT_FALSE(reader.checkChecksum(digitsOf("")));

    // From the right, the digits weighted 3 add up to 29 and the others to 18: 3 * 29 + 18 = 105,
    // and 5 more reach 110.
    EXPECT_EQ(reader.computeCheckDigit(digitsOf("290573146820")), 5);
    // Here the weighted sum is 90, already a multiple of ten, so the answer must be 0 and not 10.
    EXPECT_EQ(reader.computeCheckDigit(digitsOf("073190246813")), 0);
    // Empty input gives 0 here although checkChecksum rejects it, while a character that is no
    // digit gives -1.
    EXPECT_EQ(reader.computeCheckDigit(digitsOf("")), 0);
    EXPECT_EQ(reader.computeCheckDigit(digitsOf("12a4")), -1);
}

TEST(UPCEANChecks, UpceExpansionAndChecksum) {
    struct Case {
        std::string upce;
        std::string upca;
    };
    // The last digit before the check digit picks where the zeros go. In "01234514" it is 1, so
    // 12, then 1 and four zeros, then 345 stand between number system 0 and check digit 4. A 3
    // puts five zeros after 123, a 4 puts five after 1234, and 5 to 9 put four after 12345 and
    // keep the digit itself.
    const std::vector<Case> cases = {
        {"01234514", "012100003454"}, {"01234531", "012300000451"}, {"01234543", "012340000053"},
        {"01234565", "012345000065"}, {"01234502", "012000003452"}, {"01234597", "012345000097"},
    };
    UPCEReader reader;
    for (const Case& c : cases) {
        EXPECT_EQ(UPCEReader::expandUpceToUpca(c.upce), c.upca);
        // Check digits of the second column are the GS1 ones.
        EXPECT_EQ(reader.checkChecksum(digitsOf(c.upce)), reader.UPCEANReader::checkChecksum(digitsOf(c.upca)))
            << c.upce;
    }
    // The loop only shows that both checks agree, which two failures would also satisfy; this pins
    // down a real success.
    EXPECT_TRUE(reader.checkChecksum(digitsOf("01234514")));
    // Number system 2 fails whatever the digits.
    for (char d = '0'; d <= '9'; ++d) {
        // All ten check digits are tried, so the failure cannot be put down to a wrong one.
        EXPECT_FALSE(reader.checkChecksum(digitsOf(std::string("2123451") + d)));
    }

    // Parity masks: number system 0 and 1 with check digits, and no match.
    std::string digits = "123455";
    // The string is edited in place: the number system goes in front and the check digit at the
    // end. Mask 0x26 stands for 0 and 5, 0x07 for 1 and 0. Without a match the string must stay as
    // it was.
    EXPECT_TRUE(UPCEReader::findNumberSystemAndCheckDigit(digits, 0x26));
    EXPECT_EQ(digits, "01234555");
    digits = "123455";
    EXPECT_TRUE(UPCEReader::findNumberSystemAndCheckDigit(digits, 0x07));
    EXPECT_EQ(digits, "11234550");
    digits = "123455";
    EXPECT_FALSE(UPCEReader::findNumberSystemAndCheckDigit(digits, 0x3F));
    EXPECT_EQ(digits, "123455");
}

TEST(UPCEANTables, DigitTables) {
    // An ASSERT, because the loop indexes up to entry 19. Entries 10 to 19 are the first ten with
    // their widths reversed: digit 0 is 3, 2, 1, 1 and entry 10 is 1, 1, 2, 3.
    ASSERT_EQ(UPCEANReader::LG_DIGIT_PATTERNS.size(), 20u);
    for (int d = 0; d < 10; ++d) {
        const std::vector<int>& l = UPCEANReader::L_DIGIT_PATTERNS[d];
        EXPECT_EQ(UPCEANReader::LG_DIGIT_PATTERNS[d], l);
        EXPECT_EQ(UPCEANReader::LG_DIGIT_PATTERNS[10 + d], std::vector<int>(l.rbegin(), l.rend()));
        EXPECT_EQ(l[0] + l[1] + l[2] + l[3], 7);
    }
}

// Row: a black run of 4, then digit 0 of set A at two pixels a module
// (space 6, bar 4, space 2, bar 2), then white.
class DigitCache : public ::testing::Test {
protected:
    // Runs are recorded before the cache is reset, both in the context that digit() passes on. The
    // black run is run 0, so the digit at pixel offset 4 is made of runs 1 to 4.
    void SetUp() override {
        row = upceanBitRow(runs({4, 6, 4, 2, 2, 10}, '1'));
        OneDReader::recordRowRuns(*row, &context);
        UPCEANReader::resetDigitCache(*row, &context);
    }
    DigitMatch digit(int offset, const std::vector<std::vector<int>>& table) {
        std::vector<int> counters(4, 0);
        return UPCEANReader::decodeDigit(*row, counters, offset, table, &context);
    }
    Ref<BitArray> row;
    OneDRowContext context;
};

TEST_F(DigitCache, EachOffsetIsMeasuredOncePerTable) {
    const DigitMatch first = digit(4, UPCEANReader::L_DIGIT_PATTERNS);
    EXPECT_EQ(first.bestMatch, 0);
    // Seven modules at two pixels each: 6 + 4 + 2 + 2.
    EXPECT_EQ(first.width, 14);
    // Change the runs behind the cache's back: the stored answer comes back
    // for the table it was measured with ...
    context.runLengths[1] = 2;
    // The changed runs still add up to 14, so only bestMatch can tell a stored answer from a fresh
    // one.
    context.runLengths[4] = 6;
    const DigitMatch again = digit(4, UPCEANReader::L_DIGIT_PATTERNS);
    EXPECT_EQ(again.bestMatch, 0);
    EXPECT_EQ(again.width, 14);
    // ... while the other table measures the changed runs (2, 4, 2, 6 is
    // digit 8 of set A) and stores its own answer.
    const DigitMatch other = digit(4, UPCEANReader::LG_DIGIT_PATTERNS);
    EXPECT_EQ(other.bestMatch, 8);
    EXPECT_EQ(other.width, 14);
    // The cache is indexed by pixel offset, and each entry keeps one answer per table.
    EXPECT_EQ(context.digitCache[4].bestL, 0);
    EXPECT_EQ(context.digitCache[4].bestLG, 8);
    // A reset measures afresh.
    UPCEANReader::resetDigitCache(*row, &context);
    EXPECT_EQ(digit(4, UPCEANReader::L_DIGIT_PATTERNS).bestMatch, 8);
}

TEST_F(DigitCache, AStoredMissStaysAMiss) {
    // Runs 5, 1, 1, 1: no digit has an element of more than four modules.
    row = upceanBitRow(runs({5, 1, 1, 1, 20}, '1'));
    // SetUp recorded a different row, so both the runs and the cache have to be renewed for this
    // one.
    OneDReader::recordRowRuns(*row, &context);
    UPCEANReader::resetDigitCache(*row, &context);
    EXPECT_EQ(digit(0, UPCEANReader::L_DIGIT_PATTERNS).bestMatch, -1);
    EXPECT_EQ(context.digitCache[0].bestL, -1);
    // Runs that would read as digit 0: the stored miss still answers.
    context.runLengths[0] = 6;
    context.runLengths[1] = 4;
    context.runLengths[2] = 2;
    context.runLengths[3] = 2;
    // The runs now measure 6, 4, 2, 2, so treating the stored -1 as "not yet measured" would give
    // digit 0 here.
    EXPECT_EQ(digit(0, UPCEANReader::L_DIGIT_PATTERNS).bestMatch, -1);
}

TEST_F(DigitCache, WrongTableGoesToTheDiagnosticSinkNotToStandardOutput) {
    bcode::testing::DiagnosticCapture capture;
    // Twelve entries match neither the table of ten nor the one of twenty.
    const std::vector<std::vector<int>> twelve(12, std::vector<int>{1, 1, 1, 1});
    ::testing::internal::CaptureStdout();
    const DigitMatch match = digit(4, twelve);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // -100 keeps a wrong table apart from -1, the answer when no digit fits.
    EXPECT_EQ(match.bestMatch, -100);
    EXPECT_EQ(match.width, -100);
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"******************** ERROR HERE!!"});
}

TEST(UPCEANGroup, MembersFollowTheHints) {
    struct Case {
        std::vector<BarcodeFormat> hints;
        std::vector<BarcodeFormat> members;
    };
    using F = BarcodeFormat;
    // Hints without a UPC/EAN format give the same three members as no hints. UPC_A gets a member
    // of its own only when EAN_13 is not hinted as well. The vectors are compared in order, so the
    // order of the members counts too.
    const std::vector<Case> cases = {
        {{}, {F::EAN_13, F::EAN_8, F::UPC_E}},
        {{F::CODE_128}, {F::EAN_13, F::EAN_8, F::UPC_E}},
        {{F::UPC_A}, {F::UPC_A}},
        {{F::UPC_A, F::EAN_13}, {F::EAN_13}},
        {{F::UPC_A, F::UPC_E}, {F::UPC_A, F::UPC_E}},
        {{F::EAN_8, F::UPC_E}, {F::EAN_8, F::UPC_E}},
        {{F::EAN_13, F::EAN_8, F::UPC_E, F::UPC_A}, {F::EAN_13, F::EAN_8, F::UPC_E}},
    };
    for (const Case& c : cases) {
        ReaderHints hints;
        for (BarcodeFormat f : c.hints) {
            hints.addFormat(f);
        }
        MultiFormatUPCEANReader group(hints);
        std::vector<BarcodeFormat> members;
        for (const Ref<UPCEANReader>& member : group.members()) {
            members.push_back(member->getBarcodeFormat());
        }
        EXPECT_EQ(members, c.members);
    }
}

TEST(UPCEANGroup, UpcaFromEan13Result) {
    ArrayRef<Ref<ResultPoint>> points(2);
    points[0] = Ref<ResultPoint>(new ResultPoint(1.0f, 2.0f));
    points[1] = Ref<ResultPoint>(new ResultPoint(3.0f, 2.0f));
    Ref<Result> zero(new Result(digitsOf("0123456789012"), ArrayRef<char>(0), points, BarcodeFormat::EAN_13));
    // An EAN-13 text with a leading 0 loses that digit and becomes UPC-A, keeping its two points.
    // A leading 5 has no UPC-A form, and an empty Ref in gives an empty one out.
    Ref<Result> upca = UPCAReader::upcaFromEan13Result(zero);
    ASSERT_FALSE(upca.empty());
    EXPECT_EQ(upca->getText()->getText(), "123456789012");
    EXPECT_EQ(upca->getFormat(), BarcodeFormat::UPC_A);
    EXPECT_EQ(upca->getResultPoints().size(), 2);
    Ref<Result> five(new Result(digitsOf("5901234123457"), ArrayRef<char>(0), points, BarcodeFormat::EAN_13));
    EXPECT_TRUE(UPCAReader::upcaFromEan13Result(five).empty());
    EXPECT_TRUE(UPCAReader::upcaFromEan13Result(Ref<Result>()).empty());
}

TEST(UPCEANGroup, UpceReusesTheEan13LeftHalf) {
    // The row itself holds no digits: whatever UPC-E returns comes from the
    // EAN-13 share in the context.
    const Ref<BitArray> row = upceanBitRow(std::string(80, '0'));
    OneDRowContext context;
    OneDReader::recordRowRuns(*row, &context);
    context.ean13Decoded = true;
    context.ean13LeftDigits = "123455";
    context.ean13ParityPattern = 0x26;
    context.ean13LeftEnd = 42;
    UPCEReader reader;
    reader.setContext(&context);
    std::string result;
    // The 42 is ean13LeftEnd, not a position measured from the guard range. Digits 123455 with
    // parity 0x26 expand to number system 0 and check digit 5.
    EXPECT_EQ(reader.decodeMiddle(*row, GuardRange{0, 3, true}, result), 42);
    EXPECT_EQ(result, "01234555");
}

TEST(UPCEANGuards, StartGuardNeedsWhiteOfItsOwnWidth) {
    struct Case {
        int whiteBefore;
        bool found;
    };
    // A guard of three 1-module runs at two pixels a module: six pixels wide.
    for (const Case& c : std::vector<Case>{{2, false}, {5, false}, {6, true}, {9, true}}) {
        const std::string pixels = std::string(static_cast<size_t>(c.whiteBefore), '0') + runs({2, 2, 2}, '1') +
                                   std::string(20, '0');
        const Ref<BitArray> row = upceanBitRow(pixels);
        OneDRowContext context;
        ErrorHandler err;
        const GuardRange range = UPCEANReader::findStartGuardPattern(*row, &context, err);
        EXPECT_EQ(range.found, c.found) << c.whiteBefore;
        // A missing guard is reported through `found` alone and leaves the error code at 0.
        EXPECT_EQ(err.getErrorCode(), 0);
        if (c.found) {
            EXPECT_EQ(range.start, c.whiteBefore);
            // The end is exclusive: with 9 white pixels in front, the guard runs from 9 to 15.
            EXPECT_EQ(range.end, c.whiteBefore + 6);
        }
    }
}

}  // namespace
}  // namespace oned
}  // namespace bcode

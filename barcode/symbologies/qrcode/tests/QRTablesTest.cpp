/*
 * Checks the QR decoder's fixed tables and the lookups over them against values listed here or
 * worked out independently, such as check bits from a polynomial division. The tests share the
 * level list and the version, remainder and bit-count helpers below, and they compare addresses
 * where a lookup must hand back a shared object rather than an equal one. Refused input is tested
 * through a fresh ErrorHandler, so a message cannot come from an earlier case. The later tests go
 * from tables to behaviour: masks are applied twice to a matrix and a numbered codeword stream is
 * split into blocks. The last test looks at the static tables themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/symbologies/qrcode/decoder/DataBlock.h"
#include "barcode/symbologies/qrcode/decoder/DataMask.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"
#include "barcode/symbologies/qrcode/decoder/Mode.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"
#include "barcode/symbologies/qrcode/decoder/QrStartupTables.h"

namespace bcode {
namespace qrcode {
namespace {

// The order is L, M, Q, H, the same as the ordinals, and VersionZero indexes its expected values
// by it. Pointers are kept because the levels are compared and passed on as shared objects.
ErrorCorrectionLevel* const kTableLevels[] = {&ErrorCorrectionLevel::L, &ErrorCorrectionLevel::M,
                                         &ErrorCorrectionLevel::Q, &ErrorCorrectionLevel::H};

// Accepts 0 as well as 1 to 40. A failed lookup is recorded as a test failure but does not stop
// the caller, so the result can be null; tests that go on to use it assert on it first where they
// check the version itself.
Version* tableVersion(int number) {
    ErrorHandler err;
    Version* v = Version::getVersionForNumber(number, err);
    EXPECT_EQ(err.getErrorCode(), 0);
    return v;
}

// Remainder of value * x^shift divided by the generator, over GF(2): the BCH
// check bits, computed here bit by bit rather than looked up.
int bchRemainder(int value, int shift, int generator) {
    int generatorDegree = 0;
    // Finds the position of the highest set bit: 0x1F25 gives 12 and 0x537 gives 10. Expects a
    // positive generator, since a negative one shifts to -1 and never reaches zero.
    while ((generator >> (generatorDegree + 1)) != 0) {
        generatorDegree++;
    }
    int remainder = value << shift;
    // Long division from the top bit down. For value 7, shift 12 and 0x1F25, the start is 0x7000;
    // bit 14 is set, so 0x1F25 << 2 = 0x7C94 is XORed in and leaves 0xC94. No bit from 12 up is
    // left, so that is the remainder.
    for (int bit = 31; bit >= generatorDegree; bit--) {
        if ((remainder >> bit) & 1) {
            remainder ^= generator << (bit - generatorDegree);
        }
    }
    return remainder;
}

int popcount(int v) {
    return __builtin_popcount(static_cast<unsigned>(v));
}

TEST(QRTablesTest, VersionsHaveTheStandardSizesAndCodewordCounts) {
    // Total codewords and remainder bits of each version, as the standard
    // lists them.
    const int totals[] = {26,   44,   70,   100,  134,  172,  196,  242,  292,  346,  404,  466,  532,  581,
                          655,  733,  815,  901,  991,  1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828, 1921,
                          2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};
    for (int number = 1; number <= 40; number++) {
        SCOPED_TRACE("version " + std::to_string(number));
        Version* v = tableVersion(number);
        ASSERT_NE(v, nullptr);
        ErrorHandler err;
        EXPECT_EQ(v->getVersionNumber(), number);
        EXPECT_EQ(v->getDimensionForVersion(err), 17 + 4 * number);
        // The list starts at version 1, hence the index one below the number.
        EXPECT_EQ(v->getTotalCodewords(), totals[number - 1]);

        for (ErrorCorrectionLevel* level : kTableLevels) {
            ECBlocks& blocks = v->getECBlocksForLevel(*level);
            int total = 0;
            // A level has one run of equal blocks, or two runs whose data lengths differ.
            ASSERT_GE(blocks.getECBlocks().size(), 1u);
            ASSERT_LE(blocks.getECBlocks().size(), 2u);
            for (const ECB* run : blocks.getECBlocks()) {
                // The check codeword count belongs to the level and is the same for its blocks,
                // while the data length belongs to the run. Version 5-Q gives 2 * (15 + 18) + 2 *
                // (16 + 18) = 134.
                total += run->getCount() * (run->getDataCodewords() + blocks.getECCodewords());
            }
            EXPECT_EQ(total, v->getTotalCodewords()) << level->name();
            if (blocks.getECBlocks().size() == 2) {
                // The longer blocks come second and hold exactly one more data codeword.
                // DataBlocksDeinterleave relies on the same layout when it expects one extra round
                // of data at the end.
                EXPECT_EQ(blocks.getECBlocks()[1]->getDataCodewords(), blocks.getECBlocks()[0]->getDataCodewords() + 1);
            }
        }

        // Every module the function pattern leaves free carries one bit.
        Ref<BitMatrix> pattern = v->buildFunctionPattern(err);
        ASSERT_FALSE(pattern.empty());
        int dataModules = 0;
        for (int y = 0; y < pattern->getHeight(); y++) {
            for (int x = 0; x < pattern->getWidth(); x++) {
                // A set module is reserved for the function pattern, so the clear ones are
                // counted.
                dataModules += pattern->get(x, y) ? 0 : 1;
            }
        }
        // Remainder bits are free modules too few to make another codeword. Version 2 has 44
        // codewords, so 8 * 44 + 7 = 359 modules must be free.
        const int remainderBits = number == 1 ? 0 : number <= 6 ? 7 : number <= 13 ? 0 : number <= 20 ? 3
                                  : number <= 27 ? 4 : number <= 34 ? 3 : 0;
        EXPECT_EQ(dataModules, 8 * v->getTotalCodewords() + remainderBits);
    }
}

TEST(QRTablesTest, VersionZero) {
    Version* zero = tableVersion(0);
    ASSERT_NE(zero, nullptr);
    // Number 0 resolves to the separately held object, not to an entry of VERSIONS.
    EXPECT_EQ(zero, Version::VERSION_ZERO.get());
    ErrorHandler err;
    // The dimension is a special case: 17 + 4 * number would give 17 here.
    EXPECT_EQ(zero->getDimensionForVersion(err), 19);
    EXPECT_EQ(zero->getTotalCodewords(), 16);
    EXPECT_TRUE(zero->getAlignmentPatternCenters().empty());
    // Pairs of check and data codewords in the order of kTableLevels. Each pair adds up to the 16
    // codewords of the symbol, in a single block.
    const int expected[4][2] = {{5, 11}, {6, 10}, {7, 9}, {8, 8}};
    for (int i = 0; i < 4; i++) {
        ECBlocks& blocks = zero->getECBlocksForLevel(*kTableLevels[i]);
        ASSERT_EQ(blocks.getECBlocks().size(), 1u);
        EXPECT_EQ(blocks.getECCodewords(), expected[i][0]);
        EXPECT_EQ(blocks.getECBlocks()[0]->getCount(), 1);
        EXPECT_EQ(blocks.getECBlocks()[0]->getDataCodewords(), expected[i][1]);
    }

    // Timing lines of two modules between the finder areas; 132 free modules
    // hold the 16 codewords and four bits over.
    Ref<BitMatrix> pattern = zero->buildFunctionPattern(err);
    ASSERT_FALSE(pattern.empty());
    int free = 0;
    for (int y = 0; y < 19; y++) {
        for (int x = 0; x < 19; x++) {
            free += pattern->get(x, y) ? 0 : 1;
        }
    }
    EXPECT_EQ(free, 132);
    // The arguments are x, then y, so the first two modules lie on the vertical timing line in
    // column 6 and the other two on the horizontal one in row 6.
    EXPECT_TRUE(pattern->get(6, 9) && pattern->get(6, 10) && pattern->get(9, 6) && pattern->get(10, 6));
    // The neighbours one step inward must stay free, which shows that the lines are one module
    // wide.
    EXPECT_FALSE(pattern->get(7, 9) || pattern->get(9, 7));
}

TEST(QRTablesTest, VersionLookups) {
    struct Case {
        int dimension;
        int version;  // -1: refused
        const char* message;
    };
    // Both 17 and 19 lead to version 0, although 19 % 4 is 3, so 19 has to be accepted before the
    // remainder test. The value -3 fails that test because C++ gives -3 % 4 = -3. The others
    // refused with "err format" pass it but fall outside the versions: 181 would be version 41 and
    // 13 would be -1.
    const Case byDimension[] = {
        {21, 1, ""}, {177, 40, ""}, {19, 0, ""}, {17, 0, ""}, {25, 2, ""}, {23, -1, "dimension % 4 != 1"},
        {20, -1, "dimension % 4 != 1"}, {-3, -1, "dimension % 4 != 1"}, {181, -1, "err format"},
        {13, -1, "err format"}, {1, -1, "err format"},
    };
    for (const Case& c : byDimension) {
        SCOPED_TRACE("dimension " + std::to_string(c.dimension));
        ErrorHandler err;
        Version* v = Version::getProvisionalVersionForDimension(c.dimension, err);
        // A refusal shows itself in three ways at once: a null result, error code -1 and the
        // message.
        if (c.version < 0) {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(err.getErrorCode(), -1);
            EXPECT_EQ(err.getErrorMessage(), c.message);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(err.getErrorCode(), 0);
            EXPECT_EQ(v->getVersionNumber(), c.version);
        }
    }
    // The closest refused numbers are -1 and 41, since 0 is served by VERSION_ZERO.
    for (int number : {-1, 41}) {
        ErrorHandler err;
        EXPECT_EQ(Version::getVersionForNumber(number, err), nullptr);
        EXPECT_EQ(err.getErrorMessage(), "versionNumber must be between 1 and 40");
    }
}

TEST(QRTablesTest, VersionInformationDecoding) {
    // Version information exists only from version 7 on, so the decode table is indexed by number
    // - 7.
    for (int number = 7; number <= 40; number++) {
        SCOPED_TRACE("version " + std::to_string(number));
        // Six bits of version number sit above twelve check bits, 18 in all. Version 7 gives
        // 0x7000 | 0xC94 = 0x7C94.
        const int codeword = (number << 12) | bchRemainder(number, 12, 0x1F25);
        EXPECT_EQ(Version::VERSION_DECODE_INFO[number - 7], codeword);
        ASSERT_NE(Version::decodeVersionInformation(codeword), nullptr);
        EXPECT_EQ(Version::decodeVersionInformation(codeword)->getVersionNumber(), number);
        // Three wrong bits anywhere are still recognised.
        const int damaged = codeword ^ (1 << (number % 18)) ^ (1 << ((number + 5) % 18)) ^ (1 << ((number + 11) % 18));
        // The three flipped positions never coincide, because their offsets 0, 5 and 11 differ
        // modulo 18. For version 7 they are bits 7, 12 and 0.
        ASSERT_NE(Version::decodeVersionInformation(damaged), nullptr);
        EXPECT_EQ(Version::decodeVersionInformation(damaged)->getVersionNumber(), number);
    }
    // A word at least 4 bits from every codeword is refused.
    int far = -1;
    // Tries the 18-bit words in rising order and stops at the first that fits.
    for (int candidate = 0; candidate < (1 << 18) && far < 0; candidate++) {
        // Starts above 18, the largest distance two such words can have.
        int nearest = 99;
        for (int i = 0; i < Version::N_VERSION_DECODE_INFOS; i++) {
            nearest = std::min(nearest, popcount(candidate ^ Version::VERSION_DECODE_INFO[i]));
        }
        // Exactly 4 is the tightest case: one bit closer and the word would have to decode.
        if (nearest == 4) {
            far = candidate;
        }
    }
    // Guards the next check: if the search had found nothing, far would still be -1.
    ASSERT_GE(far, 0);
    EXPECT_EQ(Version::decodeVersionInformation(far), nullptr);
}

TEST(QRTablesTest, FormatInformationDecoding) {
    for (int data = 0; data < 32; data++) {
        // Five data bits, ten check bits, then the fixed XOR pattern. Data 1 gives 0x400 | 0x137 =
        // 0x537, and 0x537 ^ 0x5412 = 0x5125.
        const int masked = ((data << 10) | bchRemainder(data, 10, 0x537)) ^ 0x5412;
        EXPECT_EQ(FormatInformation::FORMAT_INFO_DECODE_LOOKUP[data][0], masked) << data;
        EXPECT_EQ(FormatInformation::FORMAT_INFO_DECODE_LOOKUP[data][1], data);
    }

    struct Case {
        const char* name;
        int copy1;
        int copy2;
        int data;  // -1: nothing decodes
    };
    const int row3 = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[3][0];
    const int row5 = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[5][0];
    const int row20 = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[20][0];
    // Row 20 with four wrong bits, placed so that no row is within 3 bits of
    // it, masked or not.
    int fourOff = -1;
    // Walks through the 15-bit error patterns with exactly four bits set until one leaves row 20
    // far from the whole table.
    for (int flips = 0; flips < (1 << 15) && fourOff < 0; flips++) {
        if (popcount(flips) != 4) {
            continue;
        }
        bool far = true;
        for (int data = 0; data < 32 && far; data++) {
            const int row = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[data][0];
            // Both distances matter because decoding compares the word as read and then again with
            // 0x5412 XORed in. A pattern that passes only one of them could still decode.
            far = popcount((row20 ^ flips) ^ row) > 3 && popcount((row20 ^ flips ^ 0x5412) ^ row) > 3;
        }
        if (far) {
            fourOff = row20 ^ flips;
        }
    }
    ASSERT_GE(fourOff, 0);
    // The constants set the distances. 0x0111 flips three bits. In the "closer copy" case the
    // first copy is 2 bits from row 5 and the second 1 bit from row 3, so 3 wins. In the tie both
    // are 1 bit away, and row 3 precedes row 5 in the table.
    const Case cases[] = {
        {"exact", 0x5412, 0x5412, 0},
        {"three wrong bits", row20 ^ 0x0111, row20 ^ 0x0111, 20},
        {"second copy exact", 0x7FFF, row5, 5},
        // Unmasked codes decode through the second attempt.
        {"written without mask", row20 ^ 0x5412, row20 ^ 0x5412, 20},
        // Two copies closest to different rows: the smaller distance wins...
        {"closer copy wins", row5 ^ 0x0003, row3 ^ 0x4000, 3},
        // ...and on equal distances the row met first stays.
        {"tie keeps the earlier row", row5 ^ 0x0001, row3 ^ 0x0100, 3},
        {"four wrong bits in both", fourOff, fourOff, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<FormatInformation> info = FormatInformation::decodeFormatInformation(c.copy1, c.copy2);
        if (c.data < 0) {
            EXPECT_TRUE(info.empty());
            continue;
        }
        ASSERT_FALSE(info.empty());
        // The upper two of the five data bits are the level and the lower three the mask. Data 20
        // is binary 10100, so level bits 2 and mask 4.
        EXPECT_EQ(info->getErrorCorrectionLevel().bits(), c.data >> 3);
        EXPECT_EQ(info->getDataMask(), c.data & 7);
    }
    // 0x5412 is data 0 after masking, so the level bits are 0, which mean M and not L.
    Ref<FormatInformation> m0 = FormatInformation::decodeFormatInformation(0x5412, 0x5412);
    EXPECT_EQ(&m0->getErrorCorrectionLevel(), &ErrorCorrectionLevel::M);

    EXPECT_EQ(FormatInformation::numBitsDiffering(0, 0), 0);
    // The two values differ in 0x0FF0, eight bits.
    EXPECT_EQ(FormatInformation::numBitsDiffering(0x0F0F, 0x00FF), 8);
    // A negative difference must have its sign bit counted too.
    EXPECT_EQ(FormatInformation::numBitsDiffering(-1, 0), 32);
}

TEST(QRTablesTest, ErrorCorrectionLevels) {
    struct Case {
        ErrorCorrectionLevel* level;
        int ordinal;
        int bits;
        const char* name;
    };
    // Ordinal and format bits are different numberings: L is ordinal 0 but bits 1, and M is the
    // reverse. Swapping one for the other would pick a wrong level without any error.
    const Case cases[] = {{&ErrorCorrectionLevel::L, 0, 1, "L"},
                          {&ErrorCorrectionLevel::M, 1, 0, "M"},
                          {&ErrorCorrectionLevel::Q, 2, 3, "Q"},
                          {&ErrorCorrectionLevel::H, 3, 2, "H"}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.level->ordinal(), c.ordinal);
        EXPECT_EQ(c.level->bits(), c.bits);
        EXPECT_EQ(c.level->name(), c.name);
        ErrorHandler err;
        EXPECT_EQ(&ErrorCorrectionLevel::forBits(c.bits, err), c.level);
        EXPECT_EQ(err.getErrorCode(), 0);
    }
    EXPECT_EQ(ErrorCorrectionLevel::N_LEVELS, 4);
    // Bits outside 0 to 3 yield M together with a message. M is also the proper answer for bits 0,
    // so only the ErrorHandler tells the two apart.
    for (int bits : {4, -1}) {
        ErrorHandler err;
        EXPECT_EQ(&ErrorCorrectionLevel::forBits(bits, err), &ErrorCorrectionLevel::M);
        EXPECT_EQ(err.getErrorMessage(), "Ellegal error correction level bits");
    }
}

TEST(QRTablesTest, Modes) {
    struct Case {
        int bits;
        Mode* mode;  // null: no mode
        const char* name;
        int widths[3];  // count bits for versions 0-9, 10-26, 27-40
    };
    // Covers the sixteen values a four-bit mode indicator can take, including those without a
    // mode.
    const Case cases[] = {
        {0, &Mode::TERMINATOR, "TERMINATOR", {0, 0, 0}},
        {1, &Mode::NUMERIC, "NUMERIC", {10, 12, 14}},
        {2, &Mode::ALPHANUMERIC, "ALPHANUMERIC", {9, 11, 13}},
        {3, &Mode::STRUCTURED_APPEND, "STRUCTURED_APPEND", {0, 0, 0}},
        {4, &Mode::BYTE, "BYTE", {8, 16, 16}},
        {5, &Mode::FNC1_FIRST_POSITION, "FNC1_FIRST_POSITION", {0, 0, 0}},
        {6, nullptr, "", {}},
        {7, &Mode::ECI, "ECI", {0, 0, 0}},
        {8, &Mode::KANJI, "KANJI", {8, 10, 12}},
        {9, &Mode::FNC1_SECOND_POSITION, "FNC1_SECOND_POSITION", {0, 0, 0}},
        {10, nullptr, "", {}},
        {11, nullptr, "", {}},
        {12, nullptr, "", {}},
        {13, &Mode::HANZI, "HANZI", {8, 10, 12}},
        {14, nullptr, "", {}},
        {15, nullptr, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ErrorHandler err;
        Mode& mode = Mode::forBits(c.bits, err);
        // An unassigned value returns TERMINATOR and sets the message. Since bits 0 return the
        // same object validly, a caller must look at the error before trusting the mode.
        if (c.mode == nullptr) {
            EXPECT_EQ(&mode, &Mode::TERMINATOR);
            EXPECT_EQ(err.getErrorMessage(), "Illegal mode bits: " + std::to_string(c.bits));
            continue;
        }
        EXPECT_EQ(err.getErrorCode(), 0);
        EXPECT_EQ(&mode, c.mode);
        EXPECT_EQ(mode.getName(), c.name);
        EXPECT_EQ(mode.getBits(), c.bits);
        // Each width holds from the first to the last version of its range.
        const int firstAndLast[3][2] = {{0, 9}, {10, 26}, {27, 40}};
        for (int range = 0; range < 3; range++) {
            // Checks both ends of a range, so a boundary shifted by one version shows up: NUMERIC
            // needs 10 bits at version 9 and 12 at version 10. The first range begins with version
            // 0.
            for (int number : firstAndLast[range]) {
                EXPECT_EQ(mode.getCharacterCountBits(tableVersion(number)), c.widths[range]) << "version " << number;
            }
        }
    }
}

TEST(QRTablesTest, DataMaskReferences) {
    // A reference out of range falls back to mask 0 and reports the message.
    for (int reference : {8, -1}) {
        ErrorHandler err;
        EXPECT_EQ(&DataMask::forReference(reference, err), DataMask::DATA_MASKS[0].get());
        EXPECT_EQ(err.getErrorMessage(), "reference must be between 0 and 7");
    }
    // Shared by the eight lookups below, so one check after the loop covers them.
    ErrorHandler err;
    for (int reference = 0; reference < 8; reference++) {
        EXPECT_EQ(&DataMask::forReference(reference, err), DataMask::DATA_MASKS[static_cast<size_t>(reference)].get());
    }
    EXPECT_EQ(err.getErrorCode(), 0);

    // Unmasking is its own inverse, and it stays inside the matrix even when
    // the caller names a larger dimension.
    Ref<BitMatrix> bits(new BitMatrix(21, err));
    // Left 3, top 4, width 9, height 7: columns 3 to 11 and rows 4 to 10.
    bits->setRegion(3, 4, 9, 7, err);
    for (const Ref<DataMask>& mask : DataMask::DATA_MASKS) {
        // The second pass undoes the first only if dimension 30 flips the same modules as 21, that
        // is, if nothing beyond the 21 by 21 matrix is touched.
        mask->unmaskBitMatrix(*bits, 30);
        mask->unmaskBitMatrix(*bits, 21);
    }
    int set = 0;
    for (int y = 0; y < 21; y++) {
        for (int x = 0; x < 21; x++) {
            const bool inside = x >= 3 && x < 12 && y >= 4 && y < 11;
            EXPECT_EQ(bits->get(x, y), inside);
            set += bits->get(x, y) ? 1 : 0;
        }
    }
    // 9 * 7 modules, the same as before the masks.
    EXPECT_EQ(set, 63);
}

TEST(QRTablesTest, DataBlocksDeinterleave) {
    // Version 5-Q: two blocks of 15 data codewords and two of 16, 18 check
    // codewords each. Codeword k of the stream is written as the value k.
    Version* v5 = tableVersion(5);
    ArrayRef<char> raw(134);
    for (int k = 0; k < 134; k++) {
        // Values from 128 to 133 do not fit a signed char, so the checks below read them back
        // through unsigned char.
        raw[k] = static_cast<char>(k);
    }
    ErrorHandler err;
    std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(raw, v5, ErrorCorrectionLevel::Q, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    ASSERT_EQ(blocks.size(), 4u);
    // Data plus check codewords: 15 + 18 = 33 and 16 + 18 = 34.
    const int lengths[] = {33, 33, 34, 34};
    const int data[] = {15, 15, 16, 16};
    for (size_t b = 0; b < 4; b++) {
        SCOPED_TRACE(b);
        ArrayRef<char> codewords = blocks[b]->getCodewords();
        ASSERT_EQ(codewords.size(), lengths[b]);
        EXPECT_EQ(blocks[b]->getNumDataCodewords(), data[b]);
        // Data codewords are dealt round the blocks; the longer blocks get
        // one more at the end of the data; then the check codewords follow.
        for (int i = 0; i < data[b]; i++) {
            // Fifteen rounds over four blocks use up values 0 to 59. Index 15 exists only in
            // blocks 2 and 3, which therefore get 60 and 61.
            const int expected = i < 15 ? 4 * i + static_cast<int>(b) : 60 + static_cast<int>(b) - 2;
            EXPECT_EQ(static_cast<unsigned char>(codewords[i]), expected) << "data " << i;
        }
        for (int e = 0; e < 18; e++) {
            // Check codewords start at 62, after 2 * 15 + 2 * 16 data codewords, and go round all
            // four blocks. The last is 62 + 4 * 17 + 3 = 133.
            EXPECT_EQ(static_cast<unsigned char>(codewords[data[b] + e]), 62 + 4 * e + static_cast<int>(b)) << "check " << e;
        }
    }

    // Every version and level splits its full codeword count without error.
    for (int number = 0; number <= 40; number++) {
        Version* v = tableVersion(number);
        for (ErrorCorrectionLevel* level : kTableLevels) {
            ErrorHandler e;
            ArrayRef<char> all(v->getTotalCodewords());
            std::vector<Ref<DataBlock>> split = DataBlock::getDataBlocks(all, v, *level, e);
            EXPECT_EQ(e.getErrorCode(), 0) << number << level->name();
            // The block lengths must add up to the input length, so no codeword is dropped or
            // dealt twice.
            int total = 0;
            for (const Ref<DataBlock>& block : split) {
                total += block->getCodewords().size();
            }
            EXPECT_EQ(total, v->getTotalCodewords()) << number << level->name();
        }
    }

    // One codeword short, one too many and none at all: the length must match the version exactly,
    // or the result is an empty list with a message.
    for (int size : {133, 135, 0}) {
        ErrorHandler e;
        EXPECT_TRUE(DataBlock::getDataBlocks(ArrayRef<char>(size), v5, ErrorCorrectionLevel::Q, e).empty());
        EXPECT_EQ(e.getErrorMessage(), "rawCodewordsOffset != rawCodewords.length") << size;
    }
}

// What must exist before the first scan, without any call having built it.
TEST(QrStartupTables, TablesExistBeforeMain) {
    EXPECT_EQ(Version::N_VERSIONS, 40);
    ASSERT_EQ(Version::VERSIONS.size(), 40u);
    for (int i = 0; i < 40; i++) {
        // VERSIONS is indexed from 0, so entry i holds version i + 1.
        EXPECT_EQ(Version::VERSIONS[static_cast<size_t>(i)]->getVersionNumber(), i + 1);
    }
    // Version 0 lives outside VERSIONS, whose size stays 40.
    ASSERT_FALSE(Version::VERSION_ZERO.empty());
    EXPECT_EQ(Version::VERSION_ZERO->getVersionNumber(), 0);

    ASSERT_EQ(DataMask::DATA_MASKS.size(), 8u);
    for (const Ref<DataMask>& mask : DataMask::DATA_MASKS) {
        EXPECT_FALSE(mask.empty());
    }

    // The field sink is only ever handed to constructors that cannot fail.
    EXPECT_EQ(QR_FIELD_ERROR_SINK.getErrorCode(), 0);
}

}  // namespace
}  // namespace qrcode
}  // namespace bcode

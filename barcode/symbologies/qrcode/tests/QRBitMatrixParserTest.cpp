/*
 * Checks the QR bit matrix parser against 19 x 19 symbols built here by hand, since each step of
 * reading has to undo one step of building. A helper turns codewords, format data and a mask into
 * a matrix, and a second helper swaps its axes to give the mirrored form. The tests feed these to
 * a parser, read version, format and codewords, and carry one result on through block splitting
 * and Reed-Solomon correction. For a mirrored symbol, setMirror(true) precedes the format reading
 * and mirror() comes between that and the codeword reading. The last test covers which dimensions
 * the constructor takes and how a refused parser behaves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/core/common/ReedSolomonDecoder.h"
#include "barcode/symbologies/qrcode/decoder/BitMatrixParser.h"
#include "barcode/symbologies/qrcode/decoder/DataBlock.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"
#include "barcode/testing/GaloisFields.h"
#include "barcode/testing/ReferenceReedSolomon.h"

namespace bcode {
namespace qrcode {
namespace {

// Builds a version-0 symbol (19 x 19, no reference encoder makes one): the
// fixed patterns, the format information written at the standard positions,
// and the codewords placed in the standard zigzag, masked.
Ref<BitMatrix> versionZeroSymbol(const std::vector<int>& codewords, int formatData, int mask) {
    const int d = 19;
    ErrorHandler err;
    Ref<BitMatrix> symbol = Version::VERSION_ZERO->buildFunctionPatternImage(err);
    Ref<BitMatrix> function = Version::VERSION_ZERO->buildFunctionPattern(err);
    // A non-fatal check, because ASSERT macros need a function returning void and this one returns
    // the symbol.
    EXPECT_FALSE(symbol.empty() || function.empty());

    // Format information: BCH(15,5) with generator 0x537, then the mask 0x5412.
    int code = formatData << 10;
    // Polynomial division: each set bit from 14 down to 10 is cleared by the shifted generator,
    // leaving the remainder in bits 9 to 0. For formatData 3, 0xC00 becomes 0x66E and then 0x359;
    // joined with the data that is 0xF59, and masked 0x5B4B.
    for (int bit = 14; bit >= 10; bit--) {
        if ((code >> bit) & 1) {
            code ^= 0x537 << (bit - 10);
        }
    }
    code = ((formatData << 10) | code) ^ 0x5412;
    // Both lists hold 15 positions as (x, y), in the order of bits 14 down to 0. This copy bends
    // around the top-left finder and skips x = 6 and y = 6, where the timing patterns run.
    std::vector<std::pair<int, int>> first;
    for (int x = 0; x < 6; x++) {
        first.push_back({x, 8});
    }
    first.insert(first.end(), {{7, 8}, {8, 8}, {8, 7}});
    for (int y = 5; y >= 0; y--) {
        first.push_back({8, y});
    }
    // The second copy has 7 modules up column 8, y = 18 to 12, then 8 along row 8, x = 11 to 18.
    // Module (8, 11) belongs to neither part.
    std::vector<std::pair<int, int>> second;
    for (int y = d - 1; y >= d - 7; y--) {
        second.push_back({8, y});
    }
    for (int x = d - 8; x < d; x++) {
        second.push_back({x, 8});
    }
    for (int i = 0; i < 15; i++) {
        if ((code >> (14 - i)) & 1) {
            symbol->set(first[static_cast<size_t>(i)].first, first[static_cast<size_t>(i)].second);
            symbol->set(second[static_cast<size_t>(i)].first, second[static_cast<size_t>(i)].second);
        }
    }

    // Codeword bits, most significant first, up and down the column pairs
    // from the right; the bits left over after the last codeword stay 0.
    std::vector<int> bits;
    for (int c : codewords) {
        for (int b = 7; b >= 0; b--) {
            bits.push_back((c >> b) & 1);
        }
    }
    size_t next = 0;
    bool up = true;
    for (int right = d - 1; right > 0; right -= 2) {
        // Column 6 is the vertical timing pattern, so the pairs shift by one to (5, 4), (3, 2) and
        // (1, 0). Without the shift they would be (6, 5), (4, 3) and (2, 1), and column 0 would
        // never be filled.
        if (right == 6) {
            right = 5;
        }
        for (int step = 0; step < d; step++) {
            const int y = up ? d - 1 - step : step;
            for (int x : {right, right - 1}) {
                if (function->get(x, y)) {
                    continue;
                }
                // next also counts modules past the last codeword, which the check after the loops
                // relies on. Those modules carry 0 but are still masked, so some of them end up
                // set.
                int bit = next < bits.size() ? bits[next] : 0;
                next++;
                // Only masks 3 and 0 are drawn: any value other than 3 gets the checkerboard of
                // mask 0, so callers must pass one of these two for the format information to
                // agree with the modules.
                const bool masked = mask == 3 ? (y + x) % 3 == 0 : (y + x) % 2 == 0;
                if (masked) {
                    bit ^= 1;
                }
                if (bit) {
                    symbol->set(x, y);
                }
            }
        }
        up = !up;
    }
    // The symbol has 132 modules outside the function patterns: 16 codewords take 128 and 4
    // remain. Callers therefore have to pass exactly 16 codewords.
    EXPECT_EQ(next, bits.size() + 4);
    return symbol;
}

// Reflects across the main diagonal by swapping x and y, which is how a mirrored QR symbol
// appears. Width and height swap too, so a non-square matrix would also fit.
Ref<BitMatrix> transposed(const Ref<BitMatrix>& bits) {
    ErrorHandler err;
    Ref<BitMatrix> result(new BitMatrix(bits->getHeight(), bits->getWidth(), err));
    for (int y = 0; y < bits->getHeight(); y++) {
        for (int x = 0; x < bits->getWidth(); x++) {
            if (bits->get(x, y)) {
                result->set(y, x);
            }
        }
    }
    return result;
}

TEST(QRBitMatrixParserTest, VersionZeroSymbolReadsBack) {
    // Level M: one block of 10 data and 6 check codewords.
    const testing::ReferenceReedSolomon reference = testing::referenceCode(testing::kQrField);
    const std::vector<int> codewords = reference.encode({0x40, 0x36, 0x86, 0x90, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}, 6);
    ASSERT_EQ(codewords.size(), 16u);
    // The level sits above the three mask bits.
    const int formatData = (ErrorCorrectionLevel::M.bits() << 3) | 3;

    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        Ref<BitMatrix> symbol = versionZeroSymbol(codewords, formatData, 3);
        ErrorHandler err;
        BitMatrixParser parser(mirrored ? transposed(symbol) : symbol, err);
        ASSERT_EQ(err.getErrorCode(), 0);
        // Must come before the readings, since it selects the order in which the format modules
        // are read.
        parser.setMirror(mirrored);
        Version* v = parser.readVersion(err);
        ASSERT_EQ(v, Version::VERSION_ZERO.get()) << err.getErrorMessage();
        Ref<FormatInformation> format = parser.readFormatInformation(err);
        ASSERT_FALSE(format.empty()) << err.getErrorMessage();
        EXPECT_EQ(&format->getErrorCorrectionLevel(), &ErrorCorrectionLevel::M);
        EXPECT_EQ(format->getDataMask(), 3);
        if (mirrored) {
            parser.mirror();
        }

        ArrayRef<char> read = parser.readCodewords(err);
        ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
        ASSERT_EQ(read.size(), 16);
        for (int i = 0; i < 16; i++) {
            // The cast matters where char is signed: 0xEC would otherwise compare as a negative
            // number.
            EXPECT_EQ(static_cast<unsigned char>(read[i]), codewords[static_cast<size_t>(i)]) << i;
        }
        std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(read, v, format->getErrorCorrectionLevel(), err);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0]->getNumDataCodewords(), 10);

        // One damaged codeword is put right by the check codewords.
        ArrayRef<int> received(16);
        for (int i = 0; i < 16; i++) {
            received[i] = static_cast<unsigned char>(blocks[0]->getCodewords()[i]);
        }
        // Turns 0xEC into 0xB6. Six check codewords can correct up to three wrong ones, and decode
        // repairs the array in place.
        received[4] ^= 0x5A;
        ReedSolomonDecoder rs(testing::makeField(testing::kQrField));
        rs.decode(received, 6, err);
        EXPECT_EQ(err.getErrorCode(), 0);
        EXPECT_EQ(received[4], codewords[4]);
    }
}

TEST(QRBitMatrixParserTest, SetMirrorForgetsEarlierReadings) {
    const testing::ReferenceReedSolomon reference = testing::referenceCode(testing::kQrField);
    // 9 data and 7 check codewords again make the 16 that the symbol builder expects.
    const std::vector<int> codewords = reference.encode(std::vector<int>(9, 0x5A), 7);
    Ref<BitMatrix> symbol = versionZeroSymbol(codewords, (ErrorCorrectionLevel::Q.bits() << 3) | 0, 0);
    ErrorHandler err;
    BitMatrixParser parser(transposed(symbol), err);
    // Read plainly, the transposed symbol's format bits come in another
    // order and decode to something else; the mirrored reading must not
    // reuse that.
    Ref<FormatInformation> plain = parser.readFormatInformation(err);
    ASSERT_FALSE(plain.empty());
    // The plain reading has to differ in level or mask, or a stale cached result would pass the
    // checks below unnoticed.
    EXPECT_TRUE(&plain->getErrorCorrectionLevel() != &ErrorCorrectionLevel::Q || plain->getDataMask() != 0);
    parser.setMirror(true);
    Ref<FormatInformation> mirrored = parser.readFormatInformation(err);
    ASSERT_FALSE(mirrored.empty()) << err.getErrorMessage();
    EXPECT_EQ(&mirrored->getErrorCorrectionLevel(), &ErrorCorrectionLevel::Q);
    EXPECT_EQ(mirrored->getDataMask(), 0);
    // Cached from now on.
    EXPECT_EQ(parser.readFormatInformation(err), mirrored);
}

// 19 is accepted as a special case although the error text names 21 as the minimum; 23, which has
// the same remainder mod 4, is refused. 17 is 1 mod 4 but too small, 181 shows the constructor has
// no cap at 177, and 25 x 21 fails for not being square although each side alone would do.
TEST(QRBitMatrixParserTest, DimensionsTheParserAccepts) {
    struct Case {
        int width;
        int height;
        bool accepted;
    };
    const Case cases[] = {{21, 21, true},  {25, 25, true},  {177, 177, true}, {19, 19, true},  {181, 181, true},
                          {17, 17, false}, {20, 20, false}, {22, 22, false},  {23, 23, false}, {24, 24, false},
                          {1, 1, false},   {25, 21, false}, {21, 25, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ErrorHandler err;
        Ref<BitMatrix> bits(new BitMatrix(c.width, c.height, err));
        BitMatrixParser parser(bits, err);
        if (c.accepted) {
            EXPECT_EQ(err.getErrorCode(), 0);
            continue;
        }
        EXPECT_EQ(err.getErrorMessage(), "Dimension must be 1 mod 4 and >= 21");
        // A refused parser refuses every reading the same way, never reading
        // outside the matrix.
        for (int step = 0; step < 3; step++) {
            // A fresh handler for each step proves that the call itself reports the error, not
            // that an earlier one lingers.
            ErrorHandler stepErr;
            if (step == 0) {
                EXPECT_TRUE(parser.readFormatInformation(stepErr).empty());
            } else if (step == 1) {
                EXPECT_EQ(parser.readVersion(stepErr), nullptr);
            } else {
                EXPECT_TRUE(parser.readCodewords(stepErr).empty());
            }
            EXPECT_EQ(stepErr.getErrorMessage(), "Dimension must be 1 mod 4 and >= 21");
        }
        // Nothing is checked afterwards: the call only has to return normally on a refused parser.
        parser.mirror();
    }
}

}  // namespace
}  // namespace qrcode
}  // namespace bcode

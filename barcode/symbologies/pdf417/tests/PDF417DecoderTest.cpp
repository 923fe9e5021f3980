// The symbol character tables, the codeword parser and the decoder, on
// codeword grids drawn from known codewords with check codewords from a
// textbook encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "barcode/symbologies/pdf417/BitMatrixParser.h"
#include "barcode/symbologies/pdf417/Decoder.h"
#include "barcode/symbologies/pdf417/LinesSampler.h"
#include "barcode/symbologies/pdf417/SymbolTables.h"
#include "barcode/symbologies/pdf417/tests/Pdf417TestGrid.h"

namespace bcode {
namespace pdf417 {
namespace {

using decoder::BitMatrixParser;
using decoder::Decoder;
using namespace testgrid;

// Bar widths from the left of a 17-bit pattern.
std::vector<int> runWidths(int pattern) {
    std::vector<int> widths;
    // No bit equals -1, so the first pass opens a run and widths.back() has something to count.
    // Runs alternate between bar and space: 0x1025E gives 1, 6, 1, 2, 1, 1, 4, 1.
    int previous = -1;
    for (int bit = 16; bit >= 0; --bit) {
        const int value = (pattern >> bit) & 1;
        if (value != previous) {
            widths.push_back(0);
            previous = value;
        }
        ++widths.back();
    }
    return widths;
}

TEST(PDF417TablesTest, EveryClusterHoldsEachCodewordOnce) {
    EXPECT_TRUE(std::is_sorted(SYMBOL_TABLE, SYMBOL_TABLE + SYMBOL_COUNT));
    EXPECT_EQ(std::adjacent_find(SYMBOL_TABLE, SYMBOL_TABLE + SYMBOL_COUNT), SYMBOL_TABLE + SYMBOL_COUNT);
    // A sorted copy that runs from 1 to 2787 without a gap proves that every codeword 0 to 928
    // occurs once in each of the three clusters, as 3 * 929 = 2787.
    std::vector<int> values(CODEWORD_TABLE, CODEWORD_TABLE + SYMBOL_COUNT);
    std::sort(values.begin(), values.end());
    for (int i = 0; i < SYMBOL_COUNT; ++i) {
        ASSERT_EQ(values[i], i + 1);
    }
    for (int i = 0; i < SYMBOL_COUNT; ++i) {
        const int pattern = SYMBOL_TABLE[i];
        // A character starts with a bar and ends with a space, so the even places in w are bars.
        ASSERT_NE(pattern & 0x10000, 0) << std::hex << pattern;
        ASSERT_EQ(pattern & 1, 0) << std::hex << pattern;
        const std::vector<int> w = runWidths(pattern);
        ASSERT_EQ(w.size(), 8u) << std::hex << pattern;
        // Four bars and four spaces, none wider than six modules.
        ASSERT_LE(*std::max_element(w.begin(), w.end()), 6) << std::hex << pattern;
        // The cluster comes from the bar widths alone. C++ keeps the sign in %, hence the second
        // step: 0x1025E gives 1 - 1 + 1 - 4 = -3, which becomes 6, the cluster of index 2.
        const int cluster = ((w[0] - w[2] + w[4] - w[6]) % 9 + 9) % 9;
        // Entries start at 1, so 1 comes off before dividing: 929 is the last codeword of index 0,
        // 930 the first of index 1.
        const int clusterIndex = (CODEWORD_TABLE[i] - 1) / kPrime;
        ASSERT_EQ(cluster, 3 * clusterIndex) << std::hex << pattern;
        ASSERT_EQ(LinesSampler::calculateClusterNumber(pattern), cluster);
    }
}

TEST(PDF417TablesTest, GetCodewordLooksUpAndMasks) {
    int cluster = -7;
    EXPECT_EQ(BitMatrixParser::getCodeword(0x1025E, &cluster), 768);
    EXPECT_EQ(cluster, 2);
    cluster = -7;
    // Bits 40 and 18 lie above the 17 of a character and must be ignored.
    EXPECT_EQ(BitMatrixParser::getCodeword(0x1025E | (int64_t{1} << 40) | 0x40000, &cluster), 768);
    EXPECT_EQ(cluster, 2);
    cluster = -7;
    // With bit 0 set this is no symbol character; the lookup returns -1 and leaves the caller's
    // cluster at -7.
    EXPECT_EQ(BitMatrixParser::getCodeword(0x1025F, &cluster), -1);
    EXPECT_EQ(BitMatrixParser::getCodeword(0, &cluster), -1);
    EXPECT_EQ(cluster, -7);
    // The highest pattern of the table, and every entry round trip.
    EXPECT_GE(BitMatrixParser::getCodeword(SYMBOL_TABLE[SYMBOL_COUNT - 1]), 0);
    for (int i = 0; i < SYMBOL_COUNT; i += 7) {
        int c = -1;
        // Rebuilds the table entry from both outputs. A failed lookup would leave -1 in each and
        // give -929, which equals no entry.
        ASSERT_EQ(BitMatrixParser::getCodeword(SYMBOL_TABLE[i], &c) + kPrime * c + 1, CODEWORD_TABLE[i]);
    }
}

TEST(PDF417ParserTest, ReadsCodewordsErasuresAndLevel) {
    const int cols = 3;
    const int level = 2;
    const std::vector<int> codewords = symbolCodewords({1, 2, 3, 900, 928, 500}, cols, level);
    // A pattern row is the left indicator, cols data characters and the right indicator, so
    // patterns[row][col] holds codeword row * cols + col - 1.
    std::vector<std::vector<int>> patterns = patternRows(codewords, cols, level);
    // Row 1: a pattern of row 0's cluster; row 2: no symbol character at
    // all; row 3: the right row indicator unreadable.
    patterns[1][2] = patternOf(77, 0);
    patterns[2][1] = 0;
    patterns[3].back() = 0;

    Ref<BitMatrixParser> parser(new BitMatrixParser(drawPatterns(patterns)));
    ArrayRef<int> read;
    ErrorHandler err = parser->readCodewords(read);
    ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    EXPECT_EQ(parser->getECLevel(), level);
    ASSERT_EQ(read.size(), static_cast<int>(codewords.size()));
    const std::vector<int> erasures(parser->getErasures()->values.begin(), parser->getErasures()->values.end());
    // patterns[1][2] is codeword 3 + 2 - 1 = 4 and patterns[2][1] is 6 + 1 - 1 = 6. The lost
    // indicator of row 3 adds no erasure, since only data columns count.
    EXPECT_EQ(erasures, (std::vector<int>{cols + 1, 2 * cols}));
    for (int i = 0; i < read.size(); ++i) {
        if (i == cols + 1 || i == 2 * cols) {
            // An erased place holds 0, not the 77 drawn there, and 0 is also a valid codeword, so
            // only the erasure list marks it.
            EXPECT_EQ(read[i], 0);
        } else {
            EXPECT_EQ(read[i], codewords[i]) << i;
        }
    }
}

TEST(PDF417ParserTest, RowLimitsAndNarrowGrids) {
    // 90 rows are read, 91 fail on the row with index 90.
    for (int rows : {90, 91}) {
        std::vector<int> codewords(static_cast<size_t>(rows), 5);
        Ref<BitMatrixParser> parser(new BitMatrixParser(drawPatterns(patternRows(codewords, 1, 0))));
        ArrayRef<int> read;
        ErrorHandler err = parser->readCodewords(read);
        if (rows == 90) {
            EXPECT_EQ(err.getErrorCode(), 0);
            EXPECT_EQ(read.size(), 90);
        } else {
            EXPECT_EQ(err.getErrorMessage(), "BitMatrixParser::readCodewords(PDF): Too many rows!");
            EXPECT_TRUE(read.empty());
        }
    }
    // One symbol wide: only left indicators, nothing read.
    std::vector<std::vector<int>> narrow = {{patternOf(1, 0)}, {patternOf(2, 1)}, {patternOf(3, 2)}};
    Ref<BitMatrixParser> parser(new BitMatrixParser(drawPatterns(narrow)));
    ArrayRef<int> read;
    EXPECT_EQ(parser->readCodewords(read).getErrorCode(), 0);
    EXPECT_EQ(read.size(), 0);
    EXPECT_EQ(parser->getErasures().size(), 0);
    // With nothing but left indicators the level stays unknown, shown as -1, though the read
    // itself reports no error.
    EXPECT_EQ(parser->getECLevel(), -1);
    // More characters than the arrays hold (929): unreadable ones overflow
    // the erasure list, readable ones the codeword array.
    std::vector<std::vector<int>> blank(60, std::vector<int>(18, 0));
    // Sixty rows of 16 data columns are 960 characters, 31 more than fit.
    Ref<BitMatrixParser> unreadable(new BitMatrixParser(drawPatterns(blank)));
    EXPECT_EQ(unreadable->readCodewords(read).getErrorMessage(),
              "BitMatrixParser::processRow(PDF417): eraseCount too big!");
    EXPECT_TRUE(read.empty());
    Ref<BitMatrixParser> readable(new BitMatrixParser(drawPatterns(patternRows(std::vector<int>(960, 7), 16, 0))));
    EXPECT_EQ(readable->readCodewords(read).getErrorMessage(),
              "BitMatrixParser::processRow(PDF417): codewords index out of bound.");
    EXPECT_TRUE(read.empty());
    ArrayRef<int> out;
    EXPECT_EQ(BitMatrixParser::trimArray(ArrayRef<int>(3), -1, out).getErrorMessage(),
              "BitMatrixParser::trimArray: negative size!");
}

// Takes a grid through the whole decoder to its text, with a marker string for a null result. The
// checks hold decode to one rule: no result goes with a nonzero error code, a result with code 0.
std::string decodeGrid(const Ref<BitMatrix>& grid, std::string* error = nullptr) {
    Decoder decoder;
    ErrorHandler err;
    Ref<DecoderResult> result = decoder.decode(grid, err);
    if (error != nullptr) {
        *error = err.getErrorMessage();
    }
    if (!result) {
        EXPECT_NE(err.getErrorCode(), 0);
        return "<none>";
    }
    EXPECT_EQ(err.getErrorCode(), 0);
    return result->getText()->getText();
}

TEST(PDF417DecoderGridTest, CorrectsAndDecodes) {
    // "ABAC" twice in text compaction, level 3 (16 check codewords).
    const int cols = 4;
    const int level = 3;
    const std::vector<int> codewords = symbolCodewords({1, 2, 1, 2}, cols, level);
    std::vector<std::vector<int>> patterns = patternRows(codewords, cols, level);
    EXPECT_EQ(decodeGrid(drawPatterns(patterns)), "ABACABAC");
    // Eight wrong codewords of the right cluster are corrected.
    for (int i = 0; i < 8; ++i) {
        // Every second codeword is damaged: i = 0 hits the length descriptor, i = 3 hits codeword
        // 6 in row 1, column 3. Eight errors at unknown places use up all 16 check codewords, two
        // for each.
        const int row = (2 * i) / cols;
        const int col = 1 + (2 * i) % cols;
        // Adding 11 modulo 929 always changes the value, and row % 3 keeps the row's cluster, so
        // the parser accepts the wrong codeword and reports no erasure.
        patterns[row][col] = patternOf((codewords[static_cast<size_t>(row * cols + col - 1)] + 11) % kPrime, row % 3);
    }
    EXPECT_EQ(decodeGrid(drawPatterns(patterns)), "ABACABAC");
}

TEST(PDF417DecoderGridTest, ErasureLimitsAndCountChecks) {
    const int cols = 2;
    // Level 0: two check codewords; 4 erasures reach the correction, 5 do not.
    for (int erased : {4, 5}) {
        const std::vector<int> codewords = symbolCodewords({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, cols, 0);
        std::vector<std::vector<int>> patterns = patternRows(codewords, cols, 0);
        for (int e = 0; e < erased; ++e) {
            patterns[static_cast<size_t>(e)][1] = 0;
        }
        std::string error;
        // Both counts exceed the two check codewords and fail; the message shows whether the early
        // limit or a later step refused them.
        EXPECT_EQ(decodeGrid(drawPatterns(patterns), &error), "<none>");
        if (erased == 5) {
            EXPECT_EQ(error, "PDF:Decoder:correctErrors: Too many errors or EC Codewords corrupted");
        } else {
            EXPECT_NE(error, "PDF:Decoder:correctErrors: Too many errors or EC Codewords corrupted");
        }
    }

    Decoder decoder;
    struct Count {
        std::vector<int> codewords;
        int ec;
        const char* error;
        int descriptorAfter;
    };
    // Three codewords are too few, four are enough. A descriptor of 0 is filled in with the array
    // size less the check codewords: 5 - 2 = 3, while 4 - 4 = 0 leaves no data and is refused. A
    // descriptor equal to the array size, as in {4, 1, 2, 3}, still passes.
    const Count counts[] = {
        {{}, 2, "PDF:Decoder:verifyCodewordCount: codeword array too small!", -1},
        {{3, 1, 2}, 2, "PDF:Decoder:verifyCodewordCount: codeword array too small!", -1},
        {{5, 1, 2, 3}, 2, "PDF:Decoder:verifyCodewordCount: bad codeword number descriptor!", -1},
        {{4, 1, 2, 3}, 2, "", 4},
        {{0, 1, 2, 3, 4}, 2, "", 3},
        {{0, 1, 2, 3}, 4, "PDF:Decoder:verifyCodewordCount: bad error correction cw number!", -1},
    };
    for (const Count& c : counts) {
        ArrayRef<int> array(static_cast<int>(c.codewords.size()));
        for (size_t i = 0; i < c.codewords.size(); ++i) {
            array[static_cast<int>(i)] = c.codewords[i];
        }
        ErrorHandler err;
        decoder.verifyCodewordCount(array, c.ec, err);
        EXPECT_EQ(err.getErrorMessage(), c.error);
        if (c.descriptorAfter >= 0) {
            EXPECT_EQ(array[0], c.descriptorAfter);
        }
    }

    // Level 9 (1024 check codewords) and negative counts are refused before
    // any correction.
    for (int ec : {1024, -2}) {
        ErrorHandler err;
        decoder.correctErrors(ArrayRef<int>(8), ArrayRef<int>(0), ec, err);
        EXPECT_EQ(err.getErrorMessage(), "PDF:Decoder:correctErrors: Too many errors or EC Codewords corrupted");
    }
}

TEST(PDF417DecoderGridTest, FailuresOfTheWholePath) {
    std::string error;
    // No rows at all: an empty codeword array fails the count check.
    EXPECT_EQ(decodeGrid(drawPatterns({}), &error), "<none>");
    EXPECT_EQ(error, "PDF:Decoder:verifyCodewordCount: codeword array too small!");
    // A numeric group without its leading 1 (a valid codeword sequence).
    const std::vector<int> codewords = symbolCodewords({902, 5, 0, 0}, 3, 1);
    // The check codewords match, so this gets past correction and the count check and fails only
    // in the text stage: 5, 0, 0 is 4050000, which starts with 4.
    EXPECT_EQ(decodeGrid(drawPatterns(patternRows(codewords, 3, 1)), &error), "<none>");
    // decode replaces the inner message with its own, so a parser failure and a text failure read
    // the same here.
    EXPECT_EQ(error, "PDF:Decoder:decode: cannot read codewords");
    // 91 rows: the parser's error becomes the decoder's message.
    EXPECT_EQ(decodeGrid(drawPatterns(patternRows(std::vector<int>(91, 1), 1, 0)), &error), "<none>");
    EXPECT_EQ(error, "PDF:Decoder:decode: cannot read codewords");
}

}  // namespace
}  // namespace pdf417
}  // namespace bcode

// Versions, module reading and block splitting checked against symbols and
// codeword listings made by dmtxwrite, and error correction on those listings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ReaderException.h"
#include "barcode/symbologies/datamatrix/decoder/BitMatrixParser.h"
#include "barcode/symbologies/datamatrix/decoder/DataBlock.h"
#include "barcode/symbologies/datamatrix/decoder/Decoder.h"
#include "barcode/symbologies/datamatrix/decoder/Version.h"
#include "barcode/testing/DataMatrixSymbols.h"
#include "barcode/testing/GaloisFields.h"
#include "barcode/testing/ReferenceReedSolomon.h"

namespace bcode {
namespace datamatrix {
namespace {

using testing::DmtxSymbol;
using testing::ModuleGrid;

// The 30 sizes in version order, as dmtxwrite names them.
const char* const kSizes[30] = {"10x10",   "12x12",   "14x14", "16x16", "18x18", "20x20", "22x22", "24x24",
                                "26x26",   "32x32",   "36x36", "40x40", "44x44", "48x48", "52x52", "64x64",
                                "72x72",   "80x80",   "88x88", "96x96", "104x104", "120x120", "132x132",
                                "144x144", "8x18",    "8x32",  "12x26", "12x36", "16x36", "16x48"};

// Only dark modules are set, so this relies on a new BitMatrix being all light. Both types are
// addressed column first, x then y.
Ref<BitMatrix> toBitMatrix(const ModuleGrid& grid) {
    ErrorHandler err;
    Ref<BitMatrix> bits(new BitMatrix(grid.columns, grid.rows, err));
    for (int y = 0; y < grid.rows; ++y) {
        for (int x = 0; x < grid.columns; ++x) {
            if (grid.dark(x, y)) {
                bits->set(x, y);
            }
        }
    }
    return bits;
}

// The sum runs over all block runs, as 144x144 has two of them: 8 * 156 + 2 * 155 = 1558.
int dataCodewordsOf(const Version& version) {
    int total = 0;
    for (const ECB* run : version.getECBlocks().getECBlocks()) {
        total += run->getCount() * run->getDataCodewords();
    }
    return total;
}

// An ASCII payload of capital letters that fills about half of the data.
std::string halfPayload(const Version& version) {
    std::string payload;
    // Capital letters cost one ASCII codeword each, so the text always fits and padding fills the
    // rest: 52x52 has 204 data codewords and gets 102 letters, 10x10 has 3 and gets one.
    for (int i = 0; i < dataCodewordsOf(version) / 2; ++i) {
        payload.push_back(static_cast<char>('A' + i % 26));
    }
    return payload;
}

// Codewords are 0 to 255 and are narrowed to char, so where char is signed the upper half turns
// negative; toVector undoes this.
ArrayRef<char> toArray(const std::vector<int>& codewords) {
    ArrayRef<char> array(static_cast<int>(codewords.size()));
    for (size_t i = 0; i < codewords.size(); ++i) {
        array[static_cast<int>(i)] = static_cast<char>(codewords[i]);
    }
    return array;
}

std::vector<int> toVector(ArrayRef<char> array, int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        // The step through unsigned char brings back 0 to 255. Where char is signed, a codeword of
        // 200 would otherwise come out as -56 and match no listing. The count must not exceed the
        // array's size.
        values.push_back(static_cast<unsigned char>(array[i]));
    }
    return values;
}

// Per size: the reference symbol and its listing, made once for the whole program.
const std::vector<DmtxSymbol>& referenceSymbols() {
    // The lambda runs at the first call, so dmtxwrite is started 30 times by whichever test asks
    // first, and a failed expectation inside it is reported under that test.
    static const std::vector<DmtxSymbol> symbols = [] {
        std::vector<DmtxSymbol> made;
        for (int v = 0; v < 30; ++v) {
            const Version& version = *Version::VERSIONS[static_cast<size_t>(v)];
            std::string error;
            std::optional<DmtxSymbol> symbol = testing::dmtxwriteSymbol(halfPayload(version), 'a', kSizes[v], &error);
            // A failed symbol still takes its place as an empty entry, so that index v keeps
            // meaning version v + 1. Tests recognise it by its empty codeword list.
            made.push_back(symbol ? *symbol : DmtxSymbol());
            EXPECT_TRUE(symbol.has_value()) << kSizes[v] << ": " << error;
        }
        return made;
    }();
    return symbols;
}

TEST(DataMatrixVersionsTest, TableHasTheThirtySizesInOrder) {
    ASSERT_EQ(Version::N_VERSIONS, 30);
    // Rows, columns, region rows, region columns, check codewords per block,
    // block count, data codewords of the first run, total codewords.
    struct Expected {
        int number, rows, columns, regionRows, regionColumns, ec, blocks, data, total;
    };
    // The rows cover the first and last square and the first and last rectangle, plus the sizes
    // where four regions and two blocks appear. Region sizes leave out the two border modules, so
    // 144 = 6 * (22 + 2). Totals include the checks: 2178 = 8 * 156 + 2 * 155 + 10 * 62.
    const Expected cases[] = {
        {1, 10, 10, 8, 8, 5, 1, 3, 8},        {10, 32, 32, 14, 14, 36, 1, 62, 98},
        {15, 52, 52, 24, 24, 42, 2, 102, 288}, {24, 144, 144, 22, 22, 62, 10, 156, 2178},
        {25, 8, 18, 6, 16, 7, 1, 5, 12},       {30, 16, 48, 14, 22, 28, 1, 49, 77},
    };
    for (const Expected& c : cases) {
        const Version& v = *Version::VERSIONS[static_cast<size_t>(c.number - 1)];
        EXPECT_EQ(v.getVersionNumber(), c.number);
        EXPECT_EQ(v.getSymbolSizeRows(), c.rows);
        EXPECT_EQ(v.getSymbolSizeColumns(), c.columns);
        EXPECT_EQ(v.getDataRegionSizeRows(), c.regionRows);
        EXPECT_EQ(v.getDataRegionSizeColumns(), c.regionColumns);
        EXPECT_EQ(v.getECBlocks().getECCodewords(), c.ec);
        // Blocks are counted across the runs, so 144x144 gives 8 + 2 = 10, while the data figure
        // compared below is that of its first run only.
        int blocks = 0;
        for (const ECB* run : v.getECBlocks().getECBlocks()) {
            blocks += run->getCount();
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(v.getECBlocks().getECBlocks()[0]->getDataCodewords(), c.data);
        EXPECT_EQ(v.getTotalCodewords(), c.total);
    }
}

TEST(DataMatrixVersionsTest, LookupByDimensions) {
    struct Case {
        int rows, columns, number;
        const char* message;
    };
    // A number of 0 marks a pair that must be refused. Rows come first and are not interchangeable
    // with columns: 8 x 18 is version 25, but 18 x 8 is no symbol. Odd values get a message of
    // their own, different from that of an even pair which is not in the table.
    const Case cases[] = {
        {8, 18, 25, ""},
        {144, 144, 24, ""},
        {18, 8, 0, "Error version not found"},
        {16, 18, 0, "Error version not found"},
        {9, 18, 0, "Number of rows and columns must be even"},
        {10, 11, 0, "Number of rows and columns must be even"},
    };
    for (const Case& c : cases) {
        // A new handler for each case keeps the error of one lookup from showing up in the next.
        ErrorHandler err;
        Version* v = Version::getVersionForDimensions(c.rows, c.columns, err);
        if (c.number != 0) {
            ASSERT_NE(v, nullptr) << c.rows << "x" << c.columns;
            EXPECT_EQ(v->getVersionNumber(), c.number);
            EXPECT_EQ(err.getErrorCode(), 0);
        } else {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(err.getErrorMessage(), c.message) << c.rows << "x" << c.columns;
            EXPECT_EQ(err.getErrorCode(), -1);
        }
    }
}

TEST(DataMatrixBitMatrixParserTest, RefusesMatricesOfNoSymbolSize) {
    struct Case {
        int width, height;
        const char* message;
    };
    // Width comes first here, the reverse of the version lookup, so {12, 10} means 10 rows of 12
    // columns. The messages are compared letter for letter, odd spelling included.
    const Case cases[] = {
        {146, 146, "Dimensio n must be even, > 8 < 144"},
        {6, 6, "Dimensio n must be even, > 8 < 144"},
        {11, 11, "Dimensio n must be even, > 8 < 144"},
        // Only the height is checked for size; the lookup then finds nothing.
        {12, 10, "Couldn't decode versio"},
        {18, 16, "Couldn't decode versio"},
    };
    for (const Case& c : cases) {
        ErrorHandler err;
        Ref<BitMatrix> bits(new BitMatrix(c.width, c.height, err));
        // The constructor reports a refusal through the handler and does not throw, so callers
        // must look at the handler before they use the parser.
        Ref<BitMatrixParser> parser(new BitMatrixParser(bits, err));
        EXPECT_EQ(err.getErrorMessage(), c.message) << c.width << "x" << c.height;
        EXPECT_EQ(err.getErrorCode(), -1);
    }
    // The largest size passes.
    ErrorHandler err;
    // No module is set in this matrix, yet 2178 codewords come back: the parser reads by position
    // and does not judge the content.
    Ref<BitMatrix> bits(new BitMatrix(144, 144, err));
    Ref<BitMatrixParser> parser(new BitMatrixParser(bits, err));
    EXPECT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(parser->readCodewords().size(), 2178);
}

TEST(DataMatrixBitMatrixParserTest, CodewordsOfEverySizeEqualTheDmtxwriteListing) {
    const std::vector<DmtxSymbol>& symbols = referenceSymbols();
    // An independent Reed-Solomon implementation over the Data Matrix field, so the check below
    // does not lean on the decoder's own arithmetic.
    const testing::ReferenceReedSolomon reference = testing::referenceCode(testing::kDataMatrixField);
    for (int v = 0; v < 30; ++v) {
        SCOPED_TRACE(kSizes[v]);
        const DmtxSymbol& symbol = symbols[static_cast<size_t>(v)];
        ASSERT_FALSE(symbol.codewords.empty());
        ErrorHandler err;
        Ref<BitMatrix> bits = toBitMatrix(symbol.grid);
        Ref<BitMatrixParser> parser(new BitMatrixParser(bits, err));
        ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
        Version* version = parser->readVersion(bits, err);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->getVersionNumber(), v + 1);

        ArrayRef<char> codewords = parser->readCodewords();
        // The comparison covers data and check codewords in the order they are placed in the
        // symbol, before any splitting into blocks.
        EXPECT_EQ(toVector(codewords, codewords.size()), symbol.codewords);
        EXPECT_EQ(version->getTotalCodewords(), static_cast<int>(symbol.codewords.size()));
        EXPECT_EQ(dataCodewordsOf(*version), static_cast<int>(symbol.dataCodewords.size()));

        std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(codewords, version, err);
        ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
        const int ec = version->getECBlocks().getECCodewords();
        // Each block on its own must be a valid codeword of the reference code. Had the split sent
        // even one codeword to the wrong block, this would normally fail, so it tests the
        // interleaving as well as the lengths. It holds for 144x144 too, because dmtxwrite deals
        // the checks from the first block, which is the default split.
        for (const Ref<DataBlock>& block : blocks) {
            ArrayRef<char> blockCodewords = block->getCodewords();
            EXPECT_EQ(blockCodewords.size(), block->getNumDataCodewords() + ec);
            EXPECT_TRUE(reference.isCodeword(toVector(blockCodewords, blockCodewords.size()), ec));
        }
    }
}

TEST(DataMatrixDataBlockTest, SplitsInterleavedBlocks) {
    ErrorHandler err;
    // 52 x 52: two blocks of 102 + 42; codewords alternate between them.
    Version* v52 = Version::getVersionForDimensions(52, 52, err);
    ArrayRef<char> raw(v52->getTotalCodewords());
    // Each codeword holds its own index modulo 256, so a value found in a block tells where in the
    // raw array it came from. The positions checked below are all under 256 and therefore
    // unambiguous.
    for (int i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<char>(i);
    }
    std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(raw, v52, err);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0]->getCodewords()[0], static_cast<char>(0));
    EXPECT_EQ(blocks[1]->getCodewords()[0], static_cast<char>(1));
    // Position 102 is the first check codeword of block 0. The two blocks' data take raw indices 0
    // to 203, so it comes from index 204.
    EXPECT_EQ(blocks[0]->getCodewords()[102], static_cast<char>(204 & 0xFF));

    // 144 x 144: eight blocks of 156 and two of 155 data codewords, 62 checks each.
    Version* v144 = Version::getVersionForDimensions(144, 144, err);
    std::vector<int> indices(2178);
    // The content does not matter here, since only the number and lengths of the blocks are
    // examined.
    ArrayRef<char> raw144(2178);
    blocks = DataBlock::getDataBlocks(raw144, v144, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    ASSERT_EQ(blocks.size(), 10u);
    for (size_t j = 0; j < blocks.size(); ++j) {
        EXPECT_EQ(blocks[j]->getNumDataCodewords(), j < 8 ? 156 : 155);
        EXPECT_EQ(blocks[j]->getCodewords().size(), blocks[j]->getNumDataCodewords() + 62);
    }

    // A raw array of the wrong length is refused, never read past.
    ArrayRef<char> shortRaw(100);
    blocks = DataBlock::getDataBlocks(shortRaw, v52, err);
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(err.getErrorMessage(), "rawCodewordsOffset != rawCodewords.length");
}

// The two ways of dealing the check codewords of 144 x 144: from the first
// block, or on from the block after the last data codeword (codeword k of the
// checks to block (k + 8) mod 10).
TEST(DataMatrixDataBlockTest, LargestSymbolSplitsBothWays) {
    ErrorHandler err;
    Version* v144 = Version::getVersionForDimensions(144, 144, err);
    ArrayRef<char> raw(2178);
    // Data codewords carry their block in the low bits, checks 100 + block.
    const int dataTotal = 1558;
    // Data codeword n belongs to block n % 10. After 155 full rounds, codewords 1550 to 1557 go to
    // blocks 0 to 7, which is why blocks 8 and 9 are one shorter.
    for (int n = 0; n < dataTotal; ++n) {
        raw[n] = static_cast<char>(n % 10);
    }
    // The last data codeword went to block 7, so the checks carry on with block 8: k = 0 is marked
    // 108, k = 1 is 109 and k = 2 is 100.
    for (int k = 0; k < 620; ++k) {
        raw[dataTotal + k] = static_cast<char>(100 + (k + 8) % 10);
    }
    std::vector<Ref<DataBlock>> blocks =
        DataBlock::getDataBlocks(raw, v144, err, DataBlock::CheckInterleave::AFTER_LAST_DATA);
    ASSERT_EQ(blocks.size(), 10u);
    for (int j = 0; j < 10; ++j) {
        const Ref<DataBlock>& block = blocks[static_cast<size_t>(j)];
        for (int i = 0; i < block->getCodewords().size(); ++i) {
            // Within a block the data come first and the checks follow, so the boundary is 156 for
            // blocks 0 to 7 and 155 for the last two.
            const int expected = i < block->getNumDataCodewords() ? j : 100 + j;
            ASSERT_EQ(block->getCodewords()[i], static_cast<char>(expected)) << "block " << j << " codeword " << i;
        }
    }
    // The same data are now followed by checks dealt from block 0, as the default split expects
    // when no fourth argument is given.
    for (int k = 0; k < 620; ++k) {
        raw[dataTotal + k] = static_cast<char>(100 + k % 10);
    }
    blocks = DataBlock::getDataBlocks(raw, v144, err);
    for (int j = 0; j < 10; ++j) {
        const Ref<DataBlock>& block = blocks[static_cast<size_t>(j)];
        // The first check of each block is enough to tell the two ways apart: split the other way,
        // these checks would put 100 in block 8 and 102 in block 0.
        EXPECT_EQ(block->getCodewords()[block->getNumDataCodewords()], static_cast<char>(100 + j));
    }
}

TEST(DataMatrixDecoderTest, CorrectsUpToHalfTheChecksInEveryBlock) {
    const std::vector<DmtxSymbol>& symbols = referenceSymbols();
    Decoder decoder;
    // The fixed seed gives the same damage on every run with one standard library, so a failure
    // can be repeated.
    std::mt19937 random(25);
    for (int v = 0; v < 30; ++v) {
        SCOPED_TRACE(kSizes[v]);
        const DmtxSymbol& symbol = symbols[static_cast<size_t>(v)];
        ASSERT_FALSE(symbol.codewords.empty());
        Version* version = Version::VERSIONS[static_cast<size_t>(v)].get();
        const int ec = version->getECBlocks().getECCodewords();
        // Reed-Solomon corrects up to half as many errors as there are checks, rounded down. An
        // extra of 0 is exactly that limit, and 1 and 3 go past it. For 10x10 with 5 checks this
        // damages 2, 3 and 5 of the 8 codewords.
        for (int extra : {0, 1, 3}) {
            ErrorHandler err;
            // The blocks are split afresh for each pass, because both the damage and the
            // correction change them in place.
            std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(toArray(symbol.codewords), version, err);
            std::vector<std::vector<int>> original;
            for (const Ref<DataBlock>& block : blocks) {
                // The test relies on this array sharing the block's storage: the damage written
                // through it must be what the loop below fetches again from the block. The copy in
                // original is therefore taken first.
                ArrayRef<char> codewords = block->getCodewords();
                original.push_back(toVector(codewords, codewords.size()));
                // Distinct positions, each given a value it does not have.
                std::vector<int> positions(static_cast<size_t>(codewords.size()));
                for (size_t i = 0; i < positions.size(); ++i) {
                    positions[i] = static_cast<int>(i);
                }
                // Damaging the first entries of a shuffled list hits distinct positions, so
                // exactly the intended number of codewords is wrong; drawing positions one by one
                // could hit the same one twice.
                std::shuffle(positions.begin(), positions.end(), random);
                const int wrong = std::min(ec / 2 + extra, codewords.size());
                for (int i = 0; i < wrong; ++i) {
                    const int p = positions[static_cast<size_t>(i)];
                    // The XOR value lies between 1 and 255 and is never 0, so the codeword is sure
                    // to change.
                    codewords[p] = static_cast<char>(codewords[p] ^ (1 + random() % 255));
                }
            }
            for (size_t b = 0; b < blocks.size(); ++b) {
                // Each block has a handler of its own, so a block that fails does not make the
                // next one look failed.
                ErrorHandler blockErr;
                ArrayRef<char> codewords = blocks[b]->getCodewords();
                const int numData = blocks[b]->getNumDataCodewords();
                decoder.correctErrors(codewords, numData, blockErr);
                // Only the data part is compared. That is enough past the limit as well: checks
                // are fixed by the data, so a valid codeword with the same data would be the one
                // that was sent.
                const std::vector<int> data = toVector(codewords, numData);
                const std::vector<int> expected(original[b].begin(), original[b].begin() + numData);
                if (extra == 0) {
                    EXPECT_EQ(blockErr.getErrorCode(), 0) << blockErr.getErrorMessage();
                    EXPECT_EQ(data, expected) << "block " << b;
                } else {
                    // Beyond the capacity: an error, or codewords other than the sent ones.
                    EXPECT_TRUE(blockErr.failed() || data != expected) << "block " << b;
                }
            }
        }
    }
}

// A failure is recorded and returned as a null reference, which the caller has to test before
// decoding.
Ref<BitMatrix> zintLargest(const std::string& payload) {
    std::string error;
    std::optional<ModuleGrid> grid = testing::zintDataMatrix(payload, {"--vers=24"}, &error);
    EXPECT_TRUE(grid.has_value()) << error;
    return grid ? toBitMatrix(*grid) : Ref<BitMatrix>();
}

TEST(DataMatrixDecoderTest, LargestSymbolsOfBothMakersDecode) {
    std::string payload;
    for (int i = 0; i < 700; ++i) {
        payload.push_back(static_cast<char>('a' + i % 26));
    }
    Decoder decoder;
    // zint deals the checks on from the last data block: its symbol fails
    // correction when split from the first block.
    Ref<BitMatrix> zint = zintLargest(payload);
    ASSERT_TRUE(zint);
    {
        // This handler lives in a scope of its own, so nothing from the deliberately wrong split
        // carries over into the full decodes that follow.
        ErrorHandler err;
        Ref<BitMatrixParser> parser(new BitMatrixParser(zint, err));
        ArrayRef<char> codewords = parser->readCodewords();
        Version* version = parser->readVersion(zint, err);
        std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(codewords, version, err);
        int failedBlocks = 0;
        // Errors are counted for each block because the wrong split mixes blocks: block 0, for
        // example, is given the checks that belong to block 8. At least one block must then fail,
        // which shows that the second dealing is needed.
        for (const Ref<DataBlock>& block : blocks) {
            ErrorHandler blockErr;
            decoder.correctErrors(block->getCodewords(), block->getNumDataCodewords(), blockErr);
            failedBlocks += blockErr.failed() ? 1 : 0;
        }
        EXPECT_GT(failedBlocks, 0);
    }
    // Both symbols go through the same decode call, which is not told who made them, so the
    // decoder itself has to arrive at the dealing that fits.
    for (const Ref<BitMatrix>& bits : {zint, toBitMatrix(testing::dmtxwriteSymbol(payload, 'a', "144x144")->grid)}) {
        ErrorHandler err;
        Ref<DecoderResult> result = decoder.decode(bits, err);
        ASSERT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->getText()->getText(), payload);
        // The raw bytes are the data alone: 2178 codewords less 10 * 62 = 620 checks leave 1558,
        // the padding included.
        EXPECT_EQ(result->getRawBytes().size(), 1558);
    }
}

TEST(DataMatrixDecoderTest, DamagedSymbolsFailWithoutCrashing) {
    const std::vector<DmtxSymbol>& symbols = referenceSymbols();
    Decoder decoder;
    for (int v = 0; v < 30; ++v) {
        SCOPED_TRACE(kSizes[v]);
        const DmtxSymbol& symbol = symbols[static_cast<size_t>(v)];
        ASSERT_FALSE(symbol.codewords.empty());
        // A dark blot over the left half: past the capacity a wrong text is
        // possible in principle, so only a clean return is asserted.
        Ref<BitMatrix> bits = toBitMatrix(symbol.grid);
        // Setting every module of the left half also wipes out the light ones there, far more than
        // scattered errors would, and does so at every size so that each layout meets heavy
        // damage.
        for (int y = 0; y < bits->getHeight(); ++y) {
            for (int x = 0; x < bits->getWidth() / 2; ++x) {
                bits->set(x, y);
            }
        }
        ErrorHandler err;
        Ref<DecoderResult> result = decoder.decode(bits, err);
        // The decoder must either report an error or hand back a result; returning nothing without
        // an error would leave a caller with no sign of what went wrong.
        EXPECT_TRUE(err.failed() || result);
    }

    // 52 x 52 with its second block beyond correction: nothing, although the
    // first block alone would have corrected.
    const DmtxSymbol& symbol52 = symbols[14];
    ErrorHandler err;
    Ref<BitMatrix> bits = toBitMatrix(symbol52.grid);
    Ref<BitMatrixParser> parser(new BitMatrixParser(bits, err));
    ArrayRef<char> codewords = parser->readCodewords();
    std::vector<int> damaged = toVector(codewords, codewords.size());
    // The odd indices 1 to 59 all belong to the second block, which makes 30 wrong codewords where
    // 42 checks can correct 21. The XOR value is not 0, so each of them really changes, and the
    // first block keeps all its codewords.
    for (int i = 1; i < 2 * 30; i += 2) {
        damaged[static_cast<size_t>(i)] ^= 0x5A;
    }
    Version* version = parser->readVersion(bits, err);
    std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(toArray(damaged), version, err);
    // Separate handlers show that the damage stays within its block: the first must finish without
    // an error while the second reports one.
    ErrorHandler first;
    ErrorHandler second;
    decoder.correctErrors(blocks[0]->getCodewords(), blocks[0]->getNumDataCodewords(), first);
    decoder.correctErrors(blocks[1]->getCodewords(), blocks[1]->getNumDataCodewords(), second);
    EXPECT_EQ(first.getErrorCode(), 0);
    EXPECT_NE(second.getErrorCode(), 0);
}

}  // namespace
}  // namespace datamatrix
}  // namespace bcode

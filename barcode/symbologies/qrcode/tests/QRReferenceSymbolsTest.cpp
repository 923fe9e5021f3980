// QR tables and module reading checked against symbols made by the reference
// encoders: qrencode for versions and levels, zint where a data mask must be
// chosen.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "barcode/core/common/ReedSolomonDecoder.h"
#include "barcode/symbologies/qrcode/decoder/BitMatrixParser.h"
#include "barcode/symbologies/qrcode/decoder/DataBlock.h"
#include "barcode/symbologies/qrcode/decoder/DataMask.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/Mode.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"
#include "barcode/testing/GaloisFields.h"
#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace qrcode {
namespace {

using testing::ModuleMatrix;
using testing::toBitMatrix;

struct LevelCase {
    ErrorCorrectionLevel* level;
    const char* option;
};
const LevelCase kReferenceLevels[] = {{&ErrorCorrectionLevel::L, "L"},
                             {&ErrorCorrectionLevel::M, "M"},
                             {&ErrorCorrectionLevel::Q, "Q"},
                             {&ErrorCorrectionLevel::H, "H"}};

Version* referenceVersion(int number) {
    ErrorHandler err;
    return Version::getVersionForNumber(number, err);
}

int dataCodewords(Version* v, const ErrorCorrectionLevel& level) {
    int total = 0;
    for (const ECB* run : v->getECBlocksForLevel(level).getECBlocks()) {
        total += run->getCount() * run->getDataCodewords();
    }
    return total;
}

// Bytes a byte-mode segment can carry in the version at the level: the data
// bits less the mode indicator and the character count.
int byteCapacity(Version* v, const ErrorCorrectionLevel& level) {
    return (8 * dataCodewords(v, level) - 4 - Mode::BYTE.getCharacterCountBits(v)) / 8;
}

// Payload bytes 1..255 (qrencode is given them through a file).
std::string payload(int length, int seed) {
    std::string bytes;
    for (int i = 0; i < length; i++) {
        bytes.push_back(static_cast<char>(1 + (seed * 131 + i * 37) % 255));
    }
    return bytes;
}

ModuleMatrix qrencodeBytes(const std::string& data, int number, const char* level) {
    std::string error;
    std::optional<ModuleMatrix> modules =
        testing::qrencodeModules(data, {"-8", "-v", std::to_string(number), "-l", level}, &error);
    EXPECT_TRUE(modules.has_value()) << error;
    return modules.value_or(ModuleMatrix());
}

// Reads the codewords, splits them into blocks, checks each block with the
// Reed-Solomon decoder and returns the data codewords in block order. Every
// block must pass without a single correction.
std::vector<uint8_t> readDataCodewords(BitMatrixParser& parser, Version* v, ErrorCorrectionLevel& level) {
    ErrorHandler err;
    ArrayRef<char> codewords = parser.readCodewords(err);
    EXPECT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
    if (err.failed()) {
        return {};
    }
    EXPECT_EQ(codewords.size(), v->getTotalCodewords());
    std::vector<Ref<DataBlock>> blocks = DataBlock::getDataBlocks(codewords, v, level, err);
    EXPECT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();

    ReedSolomonDecoder rs(testing::makeField(testing::kQrField));
    std::vector<uint8_t> data;
    for (const Ref<DataBlock>& block : blocks) {
        ArrayRef<char> bytes = block->getCodewords();
        ArrayRef<int> received(bytes.size());
        for (int i = 0; i < bytes.size(); i++) {
            received[i] = static_cast<unsigned char>(bytes[i]);
        }
        const std::vector<int> before(received.data(), received.data() + received.size());
        rs.decode(received, bytes.size() - block->getNumDataCodewords(), err);
        EXPECT_EQ(err.getErrorCode(), 0) << err.getErrorMessage();
        EXPECT_EQ(std::vector<int>(received.data(), received.data() + received.size()), before)
            << "a block needed correction";
        for (int i = 0; i < block->getNumDataCodewords(); i++) {
            data.push_back(static_cast<uint8_t>(bytes[i]));
        }
    }
    return data;
}

// Big-endian bit reader over the data codewords.
class StreamBits {
public:
    explicit StreamBits(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    int read(int n) {
        int value = 0;
        for (int i = 0; i < n; i++, position_++) {
            const size_t byte = position_ / 8;
            const int bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - position_ % 8)) & 1 : 0;
            value = (value << 1) | bit;
        }
        return value;
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// The stream of a qrencode -8 symbol: byte mode, the count, the payload.
void expectBytePayload(const std::vector<uint8_t>& data, Version* v, const std::string& expected) {
    StreamBits bits(data);
    EXPECT_EQ(bits.read(4), Mode::BYTE.getBits());
    const int count = bits.read(Mode::BYTE.getCharacterCountBits(v));
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    std::string bytes;
    for (int i = 0; i < count; i++) {
        bytes.push_back(static_cast<char>(bits.read(8)));
    }
    EXPECT_EQ(bytes, expected);
}

// Parses the symbol plainly and, transposed, mirrored; checks the format and
// version information, then that the codewords pass Reed-Solomon without a
// correction and carry the byte-mode payload.
void expectReadsBack(const ModuleMatrix& modules, int number, ErrorCorrectionLevel* level, const std::string& text) {
    for (bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        ErrorHandler err;
        BitMatrixParser parser(toBitMatrix(mirrored ? modules.transposed() : modules), err);
        ASSERT_EQ(err.getErrorCode(), 0);
        parser.setMirror(mirrored);
        Ref<FormatInformation> format = parser.readFormatInformation(err);
        ASSERT_FALSE(format.empty()) << err.getErrorMessage();
        EXPECT_EQ(&format->getErrorCorrectionLevel(), level);
        Version* v = parser.readVersion(err);
        ASSERT_NE(v, nullptr) << err.getErrorMessage();
        EXPECT_EQ(v->getVersionNumber(), number);
        if (mirrored) {
            // As the decoder does it: with the mirrored information read,
            // transpose the matrix itself and read on.
            parser.mirror();
        }
        const std::vector<uint8_t> data = readDataCodewords(parser, v, *level);
        ASSERT_EQ(static_cast<int>(data.size()), dataCodewords(v, *level));
        expectBytePayload(data, v, text);
    }
}

// The fixed patterns qrencode draws are the version's ideal image wherever
// the pattern mask says the colour is fixed.
void expectFixedPatterns(const ModuleMatrix& modules, Version* v) {
    ErrorHandler err;
    Ref<BitMatrix> mask = v->buildFunctionPatternMask(err);
    Ref<BitMatrix> image = v->buildFunctionPatternImage(err);
    Ref<BitMatrix> pattern = v->buildFunctionPattern(err);
    ASSERT_FALSE(mask.empty() || image.empty() || pattern.empty());
    int compared = 0;
    for (int y = 0; y < modules.size; y++) {
        for (int x = 0; x < modules.size; x++) {
            if (mask->get(x, y)) {
                ASSERT_TRUE(pattern->get(x, y)) << x << "," << y;
                ASSERT_EQ(image->get(x, y), modules.dark(x, y)) << x << "," << y;
                compared++;
            }
        }
    }
    // Finders with separators, timing lines and every alignment pattern;
    // alignment patterns on the timing lines share five modules with them.
    const int d = modules.size;
    const int centers = static_cast<int>(v->getAlignmentPatternCenters().size());
    const int alignments = centers == 0 ? 0 : centers * centers - 3;
    const int onTimingLines = centers > 2 ? 2 * (centers - 2) : 0;
    EXPECT_EQ(compared, 3 * 64 + 2 * (d - 16) + 25 * alignments - 5 * onTimingLines);
}

// One symbol per version and level, filled to the byte capacity the tables
// give: it must come out at that version, one byte more must not, and the
// symbol must read back.
TEST(QRReferenceSymbolsTest, EveryVersionAndLevelAtFullCapacity) {
    for (int number = 1; number <= 40; number++) {
        Version* v = referenceVersion(number);
        const int side = 17 + 4 * number;
        for (const LevelCase& level : kReferenceLevels) {
            SCOPED_TRACE("version " + std::to_string(number) + "-" + level.option);
            const int capacity = byteCapacity(v, *level.level);
            const std::vector<std::string> options = {"-8", "-v", std::to_string(number), "-l", level.option};
            const std::string text = payload(capacity, number * 4 + level.level->ordinal());
            std::string error;
            std::optional<ModuleMatrix> fits = testing::qrencodeModules(text, options, &error);
            ASSERT_TRUE(fits.has_value()) << error;
            ASSERT_EQ(fits->size, side) << capacity << " bytes did not fit";
            std::optional<ModuleMatrix> over = testing::qrencodeModules(text + "x", options, &error);
            if (number == 40) {
                EXPECT_FALSE(over.has_value());
            } else {
                ASSERT_TRUE(over.has_value()) << error;
                EXPECT_GT(over->size, side) << capacity + 1 << " bytes still fit";
            }

            expectReadsBack(*fits, number, level.level, text);
            if (level.level == &ErrorCorrectionLevel::L) {
                expectFixedPatterns(*fits, v);
            }
        }
    }
}

TEST(QRReferenceSymbolsTest, ReadingCodewordsUnmasksTheMatrixInPlace) {
    const ModuleMatrix modules = qrencodeBytes(payload(40, 1), 10, "Q");
    Ref<BitMatrix> bits = toBitMatrix(modules);
    ErrorHandler err;
    BitMatrixParser parser(bits, err);
    ASSERT_FALSE(parser.readCodewords(err).empty());
    Ref<FormatInformation> format = parser.readFormatInformation(err);
    int changed = 0;
    for (int y = 0; y < bits->getHeight(); y++) {
        for (int x = 0; x < bits->getWidth(); x++) {
            changed += bits->get(x, y) != modules.dark(x, y) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, 0);
    DataMask::forReference(format->getDataMask(), err).unmaskBitMatrix(*bits, bits->getHeight());
    for (int y = 0; y < bits->getHeight(); y++) {
        for (int x = 0; x < bits->getWidth(); x++) {
            ASSERT_EQ(bits->get(x, y), modules.dark(x, y));
        }
    }
}

TEST(QRReferenceSymbolsTest, DamagedVersionBlocks) {
    const ModuleMatrix v7 = qrencodeBytes(payload(30, 7), 7, "L");
    const ModuleMatrix v8 = qrencodeBytes(payload(30, 8), 8, "L");
    const int d = v7.size;

    // The 18 modules of the top-right block and, transposed, the bottom-left.
    auto topRight = [d](int i) { return std::make_pair(d - 11 + i % 3, i / 3); };
    auto bottomLeft = [d](int i) { return std::make_pair(i / 3, d - 11 + i % 3); };

    struct Case {
        const char* name;
        int topRightFlips;
        int bottomLeftFlips;
        bool foreignBits;  // both blocks carry version 8's information
        int expected;      // -1: refused
    };
    const Case cases[] = {
        {"three bad bits in the first block", 3, 0, false, 7},
        {"first block beyond repair", 5, 0, false, 7},
        {"second block alone damaged", 0, 5, false, 7},
        {"both blocks beyond repair", 5, 5, false, -1},
        {"exact information of another size", 0, 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleMatrix modules = v7;
        if (c.foreignBits) {
            for (int i = 0; i < 18; i++) {
                const auto [x, y] = topRight(i);
                const auto [bx, by] = bottomLeft(i);
                const int d8 = v8.size;
                modules.setDark(x, y, v8.dark(d8 - 11 + i % 3, i / 3));
                modules.setDark(bx, by, v8.dark(i / 3, d8 - 11 + i % 3));
            }
        }
        for (int i = 0; i < c.topRightFlips; i++) {
            const auto [x, y] = topRight(i * 3);
            modules.setDark(x, y, !modules.dark(x, y));
        }
        for (int i = 0; i < c.bottomLeftFlips; i++) {
            const auto [x, y] = bottomLeft(i * 3 + 1);
            modules.setDark(x, y, !modules.dark(x, y));
        }
        ErrorHandler err;
        BitMatrixParser parser(toBitMatrix(modules), err);
        Version* v = parser.readVersion(err);
        if (c.expected < 0) {
            EXPECT_EQ(v, nullptr);
            EXPECT_EQ(err.getErrorMessage(), "Could not decode version");
        } else {
            ASSERT_NE(v, nullptr) << err.getErrorMessage();
            EXPECT_EQ(v->getVersionNumber(), c.expected);
            EXPECT_EQ(err.getErrorCode(), 0);
        }
    }
}

TEST(QRReferenceSymbolsTest, DamagedFormatInformation) {
    const ModuleMatrix symbol = qrencodeBytes(payload(20, 2), 2, "H");
    const int d = symbol.size;
    // Positions of the first copy, most significant bit first.
    std::vector<std::pair<int, int>> first;
    for (int x = 0; x < 6; x++) {
        first.push_back({x, 8});
    }
    first.insert(first.end(), {{7, 8}, {8, 8}, {8, 7}});
    for (int y = 5; y >= 0; y--) {
        first.push_back({8, y});
    }
    std::vector<std::pair<int, int>> second;
    for (int y = d - 1; y >= d - 7; y--) {
        second.push_back({8, y});
    }
    for (int x = d - 8; x < d; x++) {
        second.push_back({x, 8});
    }

    // A 15-bit word more than 3 bits from every format code, masked or not:
    // writing it destroys a copy beyond repair.
    int far = -1;
    for (int candidate = 0; candidate < (1 << 15) && far < 0; candidate++) {
        bool ok = true;
        for (int i = 0; i < FormatInformation::N_FORMAT_INFO_DECODE_LOOKUPS && ok; i++) {
            const int row = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[i][0];
            ok = FormatInformation::numBitsDiffering(candidate, row) > 3 &&
                 FormatInformation::numBitsDiffering(candidate ^ 0x5412, row) > 3;
        }
        if (ok) {
            far = candidate;
        }
    }
    ASSERT_GE(far, 0);

    struct Case {
        const char* name;
        int firstFlips;   // -1: overwritten with the far word
        int secondFlips;  // -1: overwritten with the far word
        bool decodes;
    };
    const Case cases[] = {
        {"three bad bits in each copy", 3, 3, true},
        {"first copy destroyed", -1, 0, true},
        {"second copy destroyed", 0, -1, true},
        {"both copies destroyed", -1, -1, false},
    };
    auto damage = [far](ModuleMatrix& modules, const std::vector<std::pair<int, int>>& positions, int flips) {
        for (int i = 0; i < 15; i++) {
            const auto [x, y] = positions[static_cast<size_t>(i)];
            if (flips < 0) {
                modules.setDark(x, y, ((far >> (14 - i)) & 1) != 0);
            } else if (i < flips) {
                modules.setDark(x, y, !modules.dark(x, y));
            }
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleMatrix modules = symbol;
        damage(modules, first, c.firstFlips);
        damage(modules, second, c.secondFlips);
        ErrorHandler err;
        BitMatrixParser parser(toBitMatrix(modules), err);
        Ref<FormatInformation> format = parser.readFormatInformation(err);
        if (c.decodes) {
            ASSERT_FALSE(format.empty()) << err.getErrorMessage();
            EXPECT_EQ(&format->getErrorCorrectionLevel(), &ErrorCorrectionLevel::H);
        } else {
            EXPECT_TRUE(format.empty());
            EXPECT_EQ(err.getErrorMessage(), "Could not decode format information");
            // The codewords cannot be read either, and the failure says why.
            ErrorHandler codewordsErr;
            EXPECT_TRUE(parser.readCodewords(codewordsErr).empty());
            EXPECT_EQ(codewordsErr.getErrorMessage(), "Could not decode format information");
        }
    }
}

TEST(QRReferenceSymbolsTest, EveryDataMaskAsZintAppliesIt) {
    struct Case {
        int number;
        int zintLevel;  // 1 = L .. 4 = H
        ErrorCorrectionLevel* level;
    };
    const Case cases[] = {{1, 2, &ErrorCorrectionLevel::M}, {7, 4, &ErrorCorrectionLevel::H},
                          {22, 3, &ErrorCorrectionLevel::Q}};
    for (const Case& c : cases) {
        for (int mask = 0; mask < 8; mask++) {
            SCOPED_TRACE("version " + std::to_string(c.number) + " mask " + std::to_string(mask));
            // Lower-case letters only, so that zint writes one byte segment.
            const std::string text = std::string("mask") + static_cast<char>('a' + mask) + "version" +
                                     static_cast<char>('a' + c.number);
            std::string error;
            std::optional<ModuleMatrix> modules = testing::zintQrModules(text, c.number, c.zintLevel, mask, &error);
            ASSERT_TRUE(modules.has_value()) << error;
            ASSERT_EQ(modules->size, 17 + 4 * c.number);
            for (bool mirrored : {false, true}) {
                ErrorHandler err;
                BitMatrixParser parser(toBitMatrix(mirrored ? modules->transposed() : *modules), err);
                parser.setMirror(mirrored);
                Ref<FormatInformation> format = parser.readFormatInformation(err);
                ASSERT_FALSE(format.empty());
                EXPECT_EQ(format->getDataMask(), mask) << (mirrored ? "mirrored" : "plain");
            }
            // The payload only reads back when the right mask comes off.
            expectReadsBack(*modules, c.number, c.level, text);
        }
    }
}

}  // namespace
}  // namespace qrcode
}  // namespace bcode

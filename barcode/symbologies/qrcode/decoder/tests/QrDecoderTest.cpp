/*
 * Runs whole QR symbols through the decoder and checks text, version, level, the stage reached and
 * the pattern score. Symbols start as module matrices from encoders or test builders, are damaged,
 * transposed or inverted where a case calls for it, and become a bit matrix just before decoding.
 * The format helpers let a case prove beforehand that a format word cannot be decoded. A symbol is
 * tried plainly and then mirrored, so a failure case has to defeat both attempts.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/symbologies/qrcode/decoder/Decoder.h"
#include "barcode/symbologies/qrcode/decoder/FormatInformation.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"
#include "barcode/symbologies/qrcode/decoder/QRCodeDecoderMetaData.h"
#include "barcode/testing/QrSymbolLayout.h"
#include "barcode/testing/ReferenceSymbols.h"

using namespace bcode;
using namespace bcode::qrcode;
using bcode::testing::ModuleMatrix;
using bcode::testing::toBitMatrix;

namespace {

// ASSERT macros need a void function, so a failed encoder run is recorded with ADD_FAILURE and an
// empty matrix goes back to the caller. The size check catches a symbol made in another version
// than the one asked for.
ModuleMatrix qrencodeAt(const std::string& payload, int version, char level) {
    std::string error;
    auto symbol = bcode::testing::qrencodeModules(
        payload, {"-8", "-v", std::to_string(version), "-l", std::string(1, level)}, &error);
    if (!symbol) {
        ADD_FAILURE() << "qrencode: " << error;
        return ModuleMatrix();
    }
    EXPECT_EQ(symbol->size, 17 + 4 * version);
    return *symbol;
}

// Short enough for version 1 at level H (7 bytes), longer for larger versions.
std::string payloadFor(int version, char level) {
    // Version 1 at level H has 9 data codewords, or 72 bits; 4 of mode, 8 of count and 7 * 8 of
    // text make 68. For the other versions the cut to 14 drops a digit only when the version has
    // two digits.
    std::string text = "v" + std::to_string(version) + level + ":0123456789";
    text.resize(version == 1 ? 7 : 14);
    return text;
}

// Module positions of the two format-information copies, most significant bit first.
std::vector<std::pair<int, int>> formatCopy(int copy, int d) {
    // Positions are (x, y). Index 6 is left out in both directions because the timing lines run
    // there.
    if (copy == 0) {
        return {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
    }
    std::vector<std::pair<int, int>> positions;
    // Seven modules up column 8, then eight to the right along row 8, 15 in all. The module (8, d
    // - 8) belongs to neither run.
    for (int y = d - 1; y >= d - 7; --y) positions.emplace_back(8, y);
    for (int x = d - 8; x <= d - 1; ++x) positions.emplace_back(x, 8);
    return positions;
}

int readFormatWord(const ModuleMatrix& symbol, int copy, bool mirrored) {
    int word = 0;
    for (const auto& [x, y] : formatCopy(copy, symbol.size)) {
        // The mirrored reading swaps x and y but keeps the bit order.
        word = (word << 1) | ((mirrored ? symbol.dark(y, x) : symbol.dark(x, y)) ? 1 : 0);
    }
    return word;
}

// True when no format code, masked or not, lies within 3 bits of the word.
bool farFromEveryFormatCode(int word) {
    for (int i = 0; i < 32; ++i) {
        const int code = FormatInformation::FORMAT_INFO_DECODE_LOOKUP[i][0];
        // XOR with 0x5412 switches a code between its masked and plain form, so both are tested
        // whichever one the table holds.
        for (int candidate : {code, code ^ 0x5412}) {
            if (__builtin_popcount(static_cast<unsigned>(word ^ candidate)) <= 3) return false;
        }
    }
    return true;
}

struct DecodedSymbol {
    Ref<DecoderResult> result;
    ErrorHandler err;
    int stage = 0;
    float patternScore = -1.0f;
};

DecodedSymbol decodeSymbol(const ModuleMatrix& symbol) {
    DecodedSymbol d;
    Decoder decoder;
    // The decoder gets a bit matrix of its own because a successful decode changes the one it is
    // given; the symbol stays as it was.
    d.result = decoder.decode(toBitMatrix(symbol), d.err);
    d.stage = decoder.stage;
    d.patternScore = decoder.patternScore;
    return d;
}

TEST(QrDecoder, DecodesReferenceSymbolsOfEverySizeAndLevel) {
    // Version 1 has no alignment pattern, 2 is the first with one and 7 the first with version
    // information. The width of count fields changes at 10 and 27, and 40 is the largest size.
    for (int version : {1, 2, 7, 10, 27, 40}) {
        for (char level : {'L', 'M', 'Q', 'H'}) {
            const std::string payload = payloadFor(version, level);
            DecodedSymbol d = decodeSymbol(qrencodeAt(payload, version, level));
            ASSERT_TRUE(d.result) << version << level << ": " << d.err.getErrorMessage();
            EXPECT_EQ(d.result->getText()->getText(), payload);
            EXPECT_EQ(d.result->getVersionNumber(), version);
            EXPECT_EQ(d.result->getECLevel(), std::string(1, level));
            EXPECT_EQ(d.stage, Decoder::FINISHED);
            EXPECT_FLOAT_EQ(d.patternScore, 1.0f);
            EXPECT_TRUE(d.result->getMetadataTypeName().empty());
            EXPECT_FALSE(d.result->getMetadata());
        }
    }
}

TEST(QrDecoder, TransposedSymbolDecodesInTheMirroredAttempt) {
    for (int version : {1, 7}) {
        const std::string payload = payloadFor(version, 'M');
        // Transposing swaps rows and columns, which is what the mirrored attempt undoes. Version 7
        // adds the version areas to what is transposed.
        DecodedSymbol d = decodeSymbol(qrencodeAt(payload, version, 'M').transposed());
        ASSERT_TRUE(d.result) << d.err.getErrorMessage();
        EXPECT_EQ(d.result->getText()->getText(), payload);
        EXPECT_EQ(d.result->getMetadataTypeName(), "QRCodeDecoderMetaData");
        // The cast gives null for metadata of another type, so it has to be checked before
        // isMirrored is called.
        auto* meta = dynamic_cast<QRCodeDecoderMetaData*>(d.result->getMetadata().get());
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->isMirrored());
    }
}

TEST(QrDecoder, MirroredPointCorrectionSwapsFirstAndThird) {
    ArrayRef<Ref<ResultPoint>> three(3);
    // Each x equals the starting index, so the coordinates show where a point ended up.
    for (int i = 0; i < 3; ++i) three[i] = Ref<ResultPoint>(new ResultPoint(static_cast<float>(i), 0.0f));
    QRCodeDecoderMetaData(false).correctMirroredPoints(three);
    EXPECT_FLOAT_EQ(three[0]->getX(), 0.0f);
    QRCodeDecoderMetaData(true).correctMirroredPoints(three);
    EXPECT_FLOAT_EQ(three[0]->getX(), 2.0f);
    EXPECT_FLOAT_EQ(three[1]->getX(), 1.0f);
    EXPECT_FLOAT_EQ(three[2]->getX(), 0.0f);
    ArrayRef<Ref<ResultPoint>> two(2);
    for (int i = 0; i < 2; ++i) two[i] = Ref<ResultPoint>(new ResultPoint(static_cast<float>(i), 0.0f));
    // Two points have no third to swap with, so they stay put even when the metadata says
    // mirrored.
    QRCodeDecoderMetaData(true).correctMirroredPoints(two);
    EXPECT_FLOAT_EQ(two[0]->getX(), 0.0f);
}

TEST(QrDecoder, CorrectsErrorsUpToCapacityAndReportsBeyond) {
    const std::string payload = payloadFor(7, 'H');
    // The split runs from 0 data and 13 check codewords to 13 and 0, always 13 a block, since 26
    // check codewords correct 26 / 2 errors. A new symbol in each pass keeps the damage from
    // adding up.
    for (int data = 0; data <= 13; ++data) {
        // Version 7-H: five blocks with 26 check codewords each; 13 wrong
        // codewords per block are correctable, mixing data and check codewords.
        ModuleMatrix symbol = qrencodeAt(payload, 7, 'H');
        bcode::testing::invertCodewords(symbol, 7, bcode::testing::codewordsOfEveryBlock(7, 'H', data, 13 - data));
        DecodedSymbol d = decodeSymbol(symbol);
        ASSERT_TRUE(d.result) << data << ": " << d.err.getErrorMessage();
        EXPECT_EQ(d.result->getText()->getText(), payload);
    }
    ModuleMatrix beyond = qrencodeAt(payload, 7, 'H');
    // 10 data and 20 check codewords make 30 errors a block, well past the limit of 13.
    bcode::testing::invertCodewords(beyond, 7, bcode::testing::codewordsOfEveryBlock(7, 'H', 10, 20));
    DecodedSymbol d = decodeSymbol(beyond);
    EXPECT_FALSE(d.result);
    EXPECT_EQ(d.err.getErrorCode(), -1);
}

TEST(QrDecoder, FailureStagesAndMessages) {
    // Format modules of a version-1 symbol set so that neither copy decodes,
    // read plainly or mirrored.
    ModuleMatrix noFormat = qrencodeAt("format", 1, 'M');
    // The first copy covers the same modules when x and y are swapped, so it is listed once. The
    // second copy does not, as (13, 8) turns into (8, 13), so its swapped positions are added
    // below.
    std::vector<std::pair<int, int>> modules = formatCopy(0, 21);
    for (const auto& p : formatCopy(1, 21)) {
        modules.push_back(p);
        modules.emplace_back(p.second, p.first);
    }
    // The fixed seed makes each run try the same patterns.
    std::mt19937 random(7);
    bool found = false;
    for (int attempt = 0; attempt < 100000 && !found; ++attempt) {
        for (const auto& [x, y] : modules) noFormat.setDark(x, y, (random() & 1) != 0);
        // One try must make all four words unreadable, both copies read both ways, so the flag
        // starts again at true for each pattern.
        found = true;
        for (int copy : {0, 1}) {
            for (bool mirrored : {false, true}) {
                found = found && farFromEveryFormatCode(readFormatWord(noFormat, copy, mirrored));
            }
        }
    }
    ASSERT_TRUE(found);
    DecodedSymbol f = decodeSymbol(noFormat);
    EXPECT_FALSE(f.result);
    EXPECT_EQ(f.err.getErrorMessage(), "Could not decode format information");
    // The version is read before the format, so that is the last stage reached.
    EXPECT_EQ(f.stage, Decoder::VERSION_READ);

    // A dimension the parser refuses.
    Decoder decoder;
    ErrorHandler err;
    // A side of 20 is neither 19 nor of the form 17 + 4 n, so decoding is refused before the first
    // stage.
    Ref<BitMatrix> twenty(new BitMatrix(20, err));
    EXPECT_FALSE(decoder.decode(twenty, err));
    EXPECT_EQ(err.getErrorMessage(), "Dimension must be 1 mod 4 and >= 21");
    EXPECT_EQ(decoder.stage, Decoder::NOT_STARTED);
}

TEST(QrDecoder, UncorrectableFirstAttemptKeepsItsStageWhenTheMirrorFailsEarly) {
    // A version-2 symbol whose format reads plainly from its second copy only
    // and not at all when mirrored, every codeword damaged: the plain attempt
    // fails in error correction after reading the codewords; the mirrored one
    // stops at the format before it starts, leaving stage and score alone.
    std::mt19937 random(11);
    for (int level = 1; level <= 4; ++level) {
        for (int mask = 0; mask < 8; ++mask) {
            std::string error;
            auto made = bcode::testing::zintQrModules("mirror", 2, level, mask, &error);
            ASSERT_TRUE(made) << error;
            for (bool extra : {false, true}) {
                ModuleMatrix symbol = *made;
                // (8, d - 8) is read by the mirrored second copy only.
                symbol.setDark(8, symbol.size - 8, extra);
                // Level and mask fix the second copy, which must stay readable plainly. Only the
                // extra module can change its mirrored word alone, so a combination that stays
                // near a code is passed over.
                if (!farFromEveryFormatCode(readFormatWord(symbol, 1, true))) continue;
                bool garbled = false;
                for (int attempt = 0; attempt < 100000 && !garbled; ++attempt) {
                    // Only the first copy is randomised, until it is unreadable both ways. The
                    // second copy is then the one source of a plain format.
                    for (const auto& [x, y] : formatCopy(0, symbol.size)) symbol.setDark(x, y, (random() & 1) != 0);
                    garbled = farFromEveryFormatCode(readFormatWord(symbol, 0, false)) &&
                              farFromEveryFormatCode(readFormatWord(symbol, 0, true));
                }
                ASSERT_TRUE(garbled);
                std::vector<int> all;
                // A version 2 symbol has 44 codewords, so all of them are inverted.
                for (int i = 0; i < 44; ++i) all.push_back(i);
                bcode::testing::invertCodewords(symbol, 2, all);
                DecodedSymbol d = decodeSymbol(symbol);
                EXPECT_FALSE(d.result);
                // Stage and score come from the plain attempt, while the message below comes from
                // the mirrored attempt that ran last.
                EXPECT_EQ(d.stage, Decoder::CODEWORDS_READ);
                EXPECT_FLOAT_EQ(d.patternScore, 1.0f);
                EXPECT_EQ(d.err.getErrorMessage(), "Could not decode format information");
                // One fitting combination is enough; the loops exist only to find it.
                return;
            }
        }
    }
    FAIL() << "no level and mask whose mirrored second format copy is unreadable";
}

TEST(QrDecoder, PatternScoreIsZeroNotNegativeWhenFixedPatternsAreInverted) {
    // Inverting every fixed-pattern module (finders, separators, timing,
    // alignment) leaves format and data intact: decoding succeeds with score 0.
    const std::string payload = payloadFor(2, 'Q');
    ModuleMatrix symbol = qrencodeAt(payload, 2, 'Q');
    ErrorHandler err;
    ErrorHandler versionErr;
    // The mask marks modules of fixed colour and leaves out the format areas. Inverting those as
    // well would change the format word and not only the score.
    Ref<BitMatrix> mask = Version::getVersionForNumber(2, versionErr)->buildFunctionPatternMask(err);
    for (int y = 0; y < symbol.size; ++y) {
        for (int x = 0; x < symbol.size; ++x) {
            if (mask->get(x, y)) symbol.setDark(x, y, !symbol.dark(x, y));
        }
    }
    DecodedSymbol d = decodeSymbol(symbol);
    ASSERT_TRUE(d.result) << d.err.getErrorMessage();
    EXPECT_EQ(d.result->getText()->getText(), payload);
    // With each fixed module wrong the score is at its worst, and that has to be 0.
    EXPECT_FLOAT_EQ(d.patternScore, 0.0f);
}

TEST(QrDecoder, VersionZeroSymbol) {
    for (char level : {'L', 'M', 'Q', 'H'}) {
        for (int mask = 0; mask < 8; ++mask) {
            const std::string payload = std::string("v0") + level;
            // The symbol comes from a builder of the test code since version 0 is not a standard
            // size. Its 16 codewords leave little room, hence the three-byte payload.
            DecodedSymbol d = decodeSymbol(bcode::testing::versionZeroSymbol(payload, level, mask));
            ASSERT_TRUE(d.result) << level << mask << ": " << d.err.getErrorMessage();
            EXPECT_EQ(d.result->getText()->getText(), payload);
            EXPECT_EQ(d.result->getVersionNumber(), 0);
            EXPECT_EQ(d.result->getECLevel(), std::string(1, level));
        }
    }
}

TEST(QrDecoder, UnmasksTheCallersMatrixOnSuccess) {
    ModuleMatrix symbol = qrencodeAt("unmask", 1, 'L');
    Ref<BitMatrix> bits = toBitMatrix(symbol);
    Decoder decoder;
    ErrorHandler err;
    // Decoding removes the data mask in the matrix passed in, so a caller who needs the original
    // modules has to keep a copy.
    ASSERT_TRUE(decoder.decode(bits, err));
    int changed = 0;
    for (int y = 0; y < symbol.size; ++y) {
        for (int x = 0; x < symbol.size; ++x) {
            changed += bits->get(x, y) != symbol.dark(x, y) ? 1 : 0;
        }
    }
    // How many modules change depends on the mask the encoder chose, so the test asks only for
    // some change.
    EXPECT_GT(changed, 0);
}

}  // namespace

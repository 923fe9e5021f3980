// Module values made by the independent test encoder, read back through the
// decoder: every version and level, every mask, every segment mode, and
// Reed-Solomon correction up to and past its limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/core/common/ReaderHints.h"
#include "barcode/symbologies/vqcode/DataBlock.h"
#include "barcode/symbologies/vqcode/Decoder.h"
#include "barcode/symbologies/vqcode/Version.h"
#include "barcode/testing/IntArrays.h"
#include "barcode/testing/VqEncoder.h"

namespace bcode {
namespace vqcode {
namespace {

using bcode::testing::arrayOf;

using Args = std::vector<std::string>;

// Feeds the encoder's modules straight to the decoder, so no image, detector or grid sampling
// takes part. The size check is an EXPECT because gtest's ASSERT macros need a function returning
// void. It also keeps a failed encoder run from passing as a symbol that rightly gave nothing. The
// result may be null, so callers test it before use.
Ref<DecoderResult> decodeEncoded(const Args& args) {
    std::string error;
    const std::vector<int> modules = bcode::testing::vqModules(args, &error);
    EXPECT_EQ(modules.size(), 1152u) << error;
    ReaderHints hints;
    Decoder decoder(&hints);
    return decoder.decodeModules(arrayOf(modules));
}

// Takes the expected expansion from the external encoder, not from the reader's own code, so a
// mistake in the reader cannot confirm itself. Only the first output line is kept; without a
// newline, find gives npos and substr returns the whole output.
std::string pythonExpand(const std::string& text) {
    const bcode::testing::VqEncoderRun run = bcode::testing::runVqEncoder({"--expand", text});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.substr(0, run.out.find('\n'));
}

TEST(VqDecoderModules, EveryVersionAndLevel) {
    int mask = 3;
    for (int version = 0; version < 4; ++version) {
        for (const char* level : {"L", "M", "Q", "H"}) {
            const std::string text = "v" + std::to_string(version) + " level " + level;
            // Steps through the masks along with versions and levels: 10, 17, 24, 31, then 38 % 32
            // = 6, and so on. Since 7 and 32 share no factor, the 16 symbols get 16 different
            // masks.
            mask = (mask + 7) % 32;
            Ref<DecoderResult> r = decodeEncoded({"--version", std::to_string(version), "--level", level, "--mask",
                                                  std::to_string(mask), "--segment", "byte:" + text});
            ASSERT_TRUE(r) << version << level;
            EXPECT_EQ(r->getText()->getText(), text);
            EXPECT_EQ(r->getECLevel(), level);
            EXPECT_EQ(r->getVersionNumber(), version);
            EXPECT_EQ(r->getCharset(), "UTF-8");
            EXPECT_EQ(r->getLastSegmentMode(), "BYTE");
        }
    }
}

TEST(VqDecoderModules, EveryMask) {
    for (int mask = 0; mask < 32; ++mask) {
        // The 32 fixed digits plus the mask number make 33 digits for masks 0 to 9 and 34 from 10
        // on. Numeric segments pack three digits to a unit, so both a full last unit and a single
        // leftover digit are read.
        const std::string digits = "31415926535897932384626433832795" + std::to_string(mask);
        Ref<DecoderResult> r = decodeEncoded(
            {"--version", "2", "--level", "Q", "--mask", std::to_string(mask), "--segment", "num:" + digits});
        ASSERT_TRUE(r) << mask;
        EXPECT_EQ(r->getText()->getText(), digits);
        EXPECT_EQ(r->getLastSegmentMode(), "NUMERIC");
    }
}

TEST(VqDecoderModules, EverySegmentMode) {
    struct Case {
        const char* name;
        Args segments;
        std::string text;
        std::string charset;
        // Stays empty when the symbol holds only an ECI designator, which does not count as a
        // segment mode.
        std::string lastMode;
    };
    // The characters ?, =, &, _ and ~ and the lower-case letters lie outside the 45-character
    // alphanumeric set, so they can appear in the result only through expansion.
    const std::string url = "https://vantel.example/p?id=42&x=a_b~";
    const std::vector<Case> cases = {
        {"numeric", {"--segment", "num:0012345"}, "0012345", "UTF-8", "NUMERIC"},
        // The alphanumeric text that the reader expands into URL text.
        {"url", {"--segment", "url:" + url}, url, "UTF-8", "ALPHANUMERIC"},
        {"utf8 bytes", {"--segment", "byte:h\xC3\xA9llo \xE2\x9C\x93"}, "h\xC3\xA9llo \xE2\x9C\x93", "UTF-8", "BYTE"},
        // Kanji and Hanzi stay in their own encodings.
        {"kanji", {"--segment", "kanji:\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}, "\x93\xFA\x96\x7B\x8C\xEA", "UTF-8", "KANJI"},
        {"hanzi", {"--segment", "hanzi:\xE4\xB8\xAD\xE6\x96\x87"}, "\xD6\xD0\xCE\xC4", "GB2312", "HANZI"},
        // An ECI designator leaves the reported charset alone.
        {"eci", {"--segment", "eci:26", "--segment", "byte:abc"}, "abc", "UTF-8", "BYTE"},
        {"eci only", {"--segment", "eci:3"}, "", "UTF-8", ""},
        {"bytes then digits", {"--segment", "byte:id=", "--segment", "num:42"}, "id=42", "UTF-8", "NUMERIC"},
        // Lower case before an alphanumeric segment: no expansion at all.
        {"bytes stop expansion", {"--segment", "byte:x", "--segment", "alnum:AB"}, "xAB", "UTF-8", "ALPHANUMERIC"},
        // Digits are base-45 digits too: the whole text is expanded.
        {"digits then alphanumeric", {"--segment", "num:123", "--segment", "alnum:ABC"}, pythonExpand("123ABC"),
         "UTF-8", "ALPHANUMERIC"},
    };
    for (const Case& c : cases) {
        // The symbol settings are shared; each case appends its segments in order, and that order
        // decides the last mode and whether the text is expanded.
        Args args = {"--version", "2", "--level", "L", "--mask", "9"};
        args.insert(args.end(), c.segments.begin(), c.segments.end());
        Ref<DecoderResult> r = decodeEncoded(args);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->getText()->getText(), c.text) << c.name;
        EXPECT_EQ(r->getCharset(), c.charset) << c.name;
        EXPECT_EQ(r->getLastSegmentMode(), c.lastMode) << c.name;
    }
}

// Up to half a block's check codewords wrong in every block are corrected;
// past that the symbol gives nothing.
TEST(VqDecoderModules, ReedSolomonCorrectsUpToHalfTheCheckCodewords) {
    struct Case {
        int version;
        const char* level;
        int checkPerBlock;
    };
    // The odd counts 17 and 21 check the rounding: 17 / 2 allows 8 wrong codewords and 21 / 2
    // allows 10.
    const Case cases[] = {{0, "L", 10}, {1, "H", 16}, {2, "Q", 16}, {3, "M", 17}, {2, "H", 21}};
    for (const Case& c : cases) {
        for (int seed = 1; seed <= 2; ++seed) {
            const Args base = {"--version", std::to_string(c.version), "--level", c.level, "--mask", "17",
                               "--segment", "byte:fix me", "--seed", std::to_string(seed)};
            Args correctable = base;
            correctable.insert(correctable.end(), {"--corrupt-per-block", std::to_string(c.checkPerBlock / 2)});
            Ref<DecoderResult> r = decodeEncoded(correctable);
            ASSERT_TRUE(r) << c.version << c.level << seed;
            EXPECT_EQ(r->getText()->getText(), "fix me");

            Args beyond = base;
            // Damages as many codewords per block as there are check codewords, twice the limit:
            // with 10 check codewords, 5 wrong must decode and 10 must not.
            beyond.insert(beyond.end(), {"--corrupt-per-block", std::to_string(c.checkPerBlock)});
            EXPECT_FALSE(decodeEncoded(beyond)) << c.version << c.level << seed;
        }
    }
}

TEST(VqDecoderModules, UnreadableFormatOrWrongSizeGivesNothing) {
    std::vector<int> modules = bcode::testing::vqModules({"--version", "1", "--segment", "byte:ok"});
    ASSERT_EQ(modules.size(), 1152u);
    ReaderHints hints;
    Decoder decoder(&hints);
    // The untouched modules must decode first; otherwise the failures below would prove nothing
    // about the damage.
    ASSERT_TRUE(decoder.decodeModules(arrayOf(modules)));
    // Both format words spoiled in 4 places: the data alone does not count.
    std::vector<int> spoiled = modules;
    // Sectors 1 to 7 lie in the first half of the 72 and 37 to 43 in the second, the same places
    // 36 sectors later, so each word takes four hits.
    for (int sector : {1, 3, 5, 7, 37, 39, 41, 43}) {
        // The XOR flips a module whatever its value, so all eight are certain to be wrong.
        spoiled[static_cast<size_t>(16 * sector + 6)] ^= 1;
    }
    EXPECT_FALSE(decoder.decodeModules(arrayOf(spoiled)));
    // A wrong length, a null array and a null detector result must each end as an empty result.
    EXPECT_FALSE(decoder.decodeModules(arrayOf(std::vector<int>(100, 1))));
    EXPECT_FALSE(decoder.decodeModules(ArrayRef<int>()));
    EXPECT_FALSE(decoder.decode(Ref<DetectorResult>()));
}

TEST(VqDataBlocks, VersionOneLevelHInterleavesTwoBlocks) {
    ErrorHandler err;
    Version* v1 = Version::getVersionForNumber(1, err);
    ArrayRef<char> raw(52);
    for (int i = 0; i < 52; ++i) {
        // Each codeword holds its own position, so a block's content shows where it was taken
        // from. The values stay below 128, so a signed char keeps them.
        raw[i] = static_cast<char>(i);
    }
    std::vector<Ref<DataBlock>> blocks = DataBlock::splitIntoBlocks(raw, v1, ErrorCorrectionLevel::H, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    ASSERT_EQ(blocks.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        // 10 data codewords out of 26 leave 16 for checking, the count used for version 1 level H
        // in the correction test.
        EXPECT_EQ(blocks[static_cast<size_t>(b)]->getNumDataCodewords(), 10);
        ASSERT_EQ(blocks[static_cast<size_t>(b)]->getCodewords().size(), 26);
        for (int i = 0; i < 26; ++i) {
            // Codewords are dealt out in turn: block 0 gets 0, 2, 4 up to 50 and block 1 gets 1,
            // 3, 5 up to 51.
            EXPECT_EQ(blocks[static_cast<size_t>(b)]->getCodewords()[i], 2 * i + b);
        }
    }
    // One codeword too few or too many.
    for (int n : {51, 53}) {
        // A fresh handler for each length, so the message from 51 cannot stand in for the one
        // expected from 53.
        ErrorHandler e;
        EXPECT_TRUE(DataBlock::splitIntoBlocks(ArrayRef<char>(n), v1, ErrorCorrectionLevel::H, e).empty());
        EXPECT_EQ(e.getErrorMessage(), "rawCodewordsOffset != rawCodewords.length");
    }
    // Nine bits are one codeword and one bit over; the conversion gives an empty array instead of
    // dropping or padding the odd bit.
    ArrayRef<int> bits(9);
    EXPECT_EQ(Decoder::bitsToCodewords(bits).size(), 0);
}

}  // namespace
}  // namespace vqcode
}  // namespace bcode

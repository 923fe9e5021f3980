// Hand-made rows for the rules of each symbology that zint cannot be asked to
// break: function characters, check characters, width limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/symbologies/oned/tests/OneDTestSupport.h"

namespace bcode {
namespace oned {
namespace testing {
namespace {

// Modules of a Code 128 symbol: start code, data codes, the check character
// worked out here (plus `checkOffset`, to make it wrong), and the stop
// character with its final bar.
std::vector<int> code128Modules(int start, const std::vector<int>& data, int checkOffset = 0) {
    std::vector<int> codes = {start};
    codes.insert(codes.end(), data.begin(), data.end());
    int sum = start;
    for (size_t i = 0; i < data.size(); ++i) {
        sum += static_cast<int>(i + 1) * data[i];
    }
    codes.push_back((sum + checkOffset) % 103);
    codes.push_back(Code128Reader::CODE_STOP);
    std::vector<int> modules;
    for (int code : codes) {
        for (int e = 0; e < 6; ++e) {
            modules.insert(modules.end(), static_cast<size_t>(Code128Reader::CODE_PATTERNS[code][e]),
                           (e % 2) == 0 ? 1 : 0);
        }
    }
    modules.insert(modules.end(), 2, 1);
    return modules;
}

std::string readPicture(ReaderKind kind, const bcode::testing::GreyRaster& raster) {
    OwnedReader reader = makeReader(kind);
    return resultText(reader.decode(hybridBitmap(raster)));
}

std::string readCode128(int start, const std::vector<int>& data) {
    return readPicture(ReaderKind::Code128, moduleRowRaster(code128Modules(start, data), 2, 12, 50));
}

TEST(Code128Rows, PatternTable) {
    for (int code = 0; code < 106; ++code) {
        int sum = 0;
        for (int e = 0; e < 6; ++e) {
            sum += Code128Reader::CODE_PATTERNS[code][e];
        }
        EXPECT_EQ(sum, 11) << code;
    }
    EXPECT_EQ(std::vector<int>(Code128Reader::CODE_PATTERNS[106], Code128Reader::CODE_PATTERNS[106] + 6),
              (std::vector<int>{2, 3, 3, 1, 1, 1}));
}

TEST(Code128Rows, FunctionCharacters) {
    const int A = 'A' - ' ';
    const int B = 'B' - ' ';
    const int C = 'C' - ' ';
    const int FNC4 = Code128Reader::CODE_FNC_4_B;
    struct Case {
        const char* name;
        int start;
        std::vector<int> data;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"set C pairs, check removed", Code128Reader::CODE_START_C, {12, 34}, "1234"},
        {"FNC1 leaves no trace", Code128Reader::CODE_START_B, {Code128Reader::CODE_FNC_1, A, B}, "AB"},
        {"FNC4 shifts one character up", Code128Reader::CODE_START_B, {FNC4, A, B}, "\xc1" "B"},
        {"FNC4 twice shifts all up, twice more back", Code128Reader::CODE_START_B,
         {FNC4, FNC4, A, B, FNC4, FNC4, C}, "\xc1\xc2" "C"},
        {"FNC4 in upper mode shifts one back down", Code128Reader::CODE_START_B, {FNC4, FNC4, A, FNC4, B, C},
         "\xc1" "B\xc3"},
        {"SHIFT takes one character from set A", Code128Reader::CODE_START_B,
         {'a' - ' ', Code128Reader::CODE_SHIFT, 'A' - ' ' + 1 + 64 - 33, 'b' - ' '}, "a\x01" "b"},
        {"set A controls and FNC4 there", Code128Reader::CODE_START_A,
         {65, Code128Reader::CODE_FNC_4_A, A, Code128Reader::CODE_CODE_B, 'z' - ' '}, "\x01\xc1z"},
        {"second start character", Code128Reader::CODE_START_B, {A, Code128Reader::CODE_START_A, B}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readCode128(c.start, c.data), c.text) << c.name;
    }
}

// A wrong check character, whatever it is (a digit pair, a letter, a set
// switch, a shift), leaves the symbol unread: every other value of the
// 103 is tried on symbols of each start code.
TEST(Code128Rows, WrongCheckCharacterGivesNothing) {
    struct Case {
        int start;
        std::vector<int> data;
        std::string text;
    };
    const Case cases[] = {
        {Code128Reader::CODE_START_B, {'C' - ' ', 'o' - ' ', 'd' - ' ', 'e' - ' '}, "Code"},
        {Code128Reader::CODE_START_C, {12, 34, 56}, "123456"},
        {Code128Reader::CODE_START_A, {'X' - ' ', 65, Code128Reader::CODE_CODE_B, 'y' - ' '}, "X\x01y"},
    };
    for (const Case& c : cases) {
        const auto read = [&](int offset) {
            return readPicture(ReaderKind::Code128,
                               moduleRowRaster(code128Modules(c.start, c.data, offset), 2, 12, 50));
        };
        ASSERT_EQ(read(0), c.text) << c.start;
        for (int offset = 1; offset < 103; ++offset) {
            EXPECT_EQ(read(offset), "") << "start " << c.start << " check off by " << offset;
        }
    }
}

TEST(Code128Rows, CheckCharacterThatSwitchesSetsKeepsTheText) {
    // Start B, "A", then the character that makes the check value 99 (a
    // switch to set C, which adds no text).
    const int first = 'A' - ' ';
    int second = -1;
    for (int d = 0; d < 96; ++d) {
        if ((Code128Reader::CODE_START_B + first + 2 * d) % 103 == Code128Reader::CODE_CODE_C) {
            second = d;
        }
    }
    ASSERT_GE(second, 0);
    const std::string expected = std::string("A") + static_cast<char>(' ' + second);
    EXPECT_EQ(readCode128(Code128Reader::CODE_START_B, {first, second}), expected);
}

TEST(Code93Rows, FullAsciiExpansion) {
    struct Case {
        std::string encoded;
        std::string decoded;
    };
    const std::vector<Case> cases = {
        {"aA", "\x01"},       {"aZ", "\x1a"},          {"bA", "\x1b"},      {"bE", "\x1f"},
        {"bF", ";"},          {"bJ", "?"},             {"bK", "["},         {"bO", "_"},
        {"bP", "{"},          {"bS", "~"},             {"bU", std::string(1, '\0')},
        {"bV", "@"},          {"bW", "`"},             {"bT", "\x7f"},      {"bX", "\x7f"},
        {"bY", "\x7f"},       {"bZ", "\x7f"},          {"cA", "!"},         {"cO", "/"},
        {"cZ", ":"},          {"dA", "a"},             {"dZ", "z"},         {"AdBC", "AbC"},
    };
    for (const Case& c : cases) {
        ErrorHandler err;
        Ref<String> decoded = Code93Reader::decodeExtended(c.encoded, err);
        ASSERT_FALSE(decoded.empty()) << c.encoded;
        EXPECT_EQ(decoded->getText(), c.decoded) << c.encoded;
        EXPECT_EQ(err.getErrorCode(), 0);
    }
    for (const std::string bad : {"Ab", "d1", "cP", "a-", "b"}) {
        ErrorHandler err;
        EXPECT_TRUE(Code93Reader::decodeExtended(bad, err).empty()) << bad;
        EXPECT_NE(err.getErrorCode(), 0) << bad;
    }
}

TEST(Code93Rows, ModuleCountsRoundToOneToFour) {
    // Bar, space, bar, space, bar of one module and a space of four.
    EXPECT_EQ(Code93Reader::toPattern({1, 1, 1, 1, 1, 4}), 0x150);
    EXPECT_EQ(Code93Reader::toPattern({2, 2, 2, 4, 2, 6}), Code93Reader::toPattern({1, 1, 1, 2, 1, 3}));
    // 5 of 10 parts of nine modules is 4.5, which rounds to 5.
    EXPECT_EQ(Code93Reader::toPattern({1, 1, 1, 1, 1, 5}), -1);
    EXPECT_EQ(Code93Reader::toPattern({0, 0, 0, 0, 0, 0}), -1);
}

TEST(Code39Rows, NarrowWideClassification) {
    // The asterisk: narrow/wide 0 1 0 0 1 0 1 0 0.
    EXPECT_EQ(Code39Reader::toNarrowWidePattern({1, 3, 1, 1, 3, 1, 3, 1, 1}), Code39Reader::ASTERISK_ENCODING);
    EXPECT_EQ(Code39Reader::toNarrowWidePattern({2, 5, 2, 2, 6, 2, 5, 2, 2}), Code39Reader::ASTERISK_ENCODING);
    // One wide element as wide as the other two together.
    EXPECT_EQ(Code39Reader::toNarrowWidePattern({1, 2, 1, 1, 2, 1, 4, 1, 1}), -1);
    // Two wide elements only.
    EXPECT_EQ(Code39Reader::toNarrowWidePattern({1, 3, 1, 1, 3, 1, 1, 1, 1}), -1);
    EXPECT_EQ(Code39Reader::toNarrowWidePattern({0, 0, 0, 0, 0, 0, 0, 0, 0}), -1);
    EXPECT_EQ(Code39Reader::ALPHABET_STRING.size(), 44u);
    EXPECT_EQ(Code39Reader::ALPHABET_STRING[39], '*');
    EXPECT_EQ(Code93Reader::ALPHABET_STRING.size(), 48u);
    EXPECT_EQ(Code93Reader::ALPHABET_STRING[47], '*');
}

// An interleaved 2 of 5 row: `quiet` white, start, the digit pairs, an end
// pattern of bars `e0` and `e2` with a space `e1`, then `after` white.
// Narrow elements are 2 pixels, wide ones 5.
Ref<BitArray> itfRow(const std::string& digits, int e0, int e1, int e2, int after, int quiet = 20) {
    std::string pixels(static_cast<size_t>(quiet), '0');
    auto run = [&](int width, char colour) { pixels.append(static_cast<size_t>(width), colour); };
    run(2, '1');
    run(2, '0');
    run(2, '1');
    run(2, '0');
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int bars = Code25Reader::DIGIT_PATTERNS[digits[i] - '0'];
        const int spaces = Code25Reader::DIGIT_PATTERNS[digits[i + 1] - '0'];
        for (int bit = 4; bit >= 0; --bit) {
            run(((bars >> bit) & 1) != 0 ? 5 : 2, '1');
            run(((spaces >> bit) & 1) != 0 ? 5 : 2, '0');
        }
    }
    run(e0, '1');
    run(e1, '0');
    run(e2, '1');
    run(after, '0');
    Ref<BitArray> row(new BitArray(static_cast<int>(pixels.size())));
    for (size_t i = 0; i < pixels.size(); ++i) {
        row->getBitArray()[i] = pixels[i] == '1' ? 1 : 0;
    }
    row->rebuildNextCaches();
    return row;
}

std::string readRow(ReaderKind kind, const Ref<BitArray>& row) {
    OwnedReader reader = makeReader(kind);
    OneDReader::recordRowRuns(*row, reader.context.get());
    return resultText(reader.reader->decodeRow(0, row));
}

TEST(Code25Rows, EndPatternAndQuietZone) {
    struct Case {
        const char* name;
        std::string digits;
        int e0;
        int after;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"end bar twice the last", "123456", 4, 30, "123456"},
        {"end bar 1.5 times the last", "123456", 3, 30, ""},
        {"four digits", "1234", 4, 30, ""},
        // The zone needs e0 + e1 / 2 = 5 white pixels and must end inside the row.
        {"quiet zone up to the row's end", "123456", 4, 5, ""},
        {"quiet zone inside the row", "123456", 4, 6, "123456"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readRow(ReaderKind::Code25, itfRow(c.digits, c.e0, 2, 2, c.after)), c.text) << c.name;
    }
}

TEST(Code25Rows, StartPatternNeedsEqualBars) {
    OneDRowContext context;
    Code25Reader reader;
    std::vector<int> counters;
    auto startOf = [&](const std::string& pixels) {
        Ref<BitArray> row(new BitArray(static_cast<int>(pixels.size())));
        for (size_t i = 0; i < pixels.size(); ++i) {
            row->getBitArray()[i] = pixels[i] == '1' ? 1 : 0;
        }
        row->rebuildNextCaches();
        OneDReader::recordRowRuns(*row, &context);
        return reader.findStartPattern(*row, counters, &context);
    };
    const std::string quiet(10, '0');
    EXPECT_TRUE(startOf(quiet + "11" + "000" + "111" + "000" + "111" + quiet).empty());
    EXPECT_EQ(startOf(quiet + "111" + "000" + "111" + "0000" + "111" + quiet), (std::vector<int>{10, 23}));
}

TEST(Code25Rows, SplitPairReference) {
    int bars = 0;
    int spaces = 0;
    // Narrow 2, wide 5 everywhere: digits 1 and 2.
    ASSERT_TRUE(Code25Reader::splitPair({5, 2, 2, 5, 2, 2, 2, 2, 5, 5}, bars, spaces));
    EXPECT_EQ(bars, Code25Reader::DIGIT_PATTERNS[1]);
    EXPECT_EQ(spaces, Code25Reader::DIGIT_PATTERNS[2]);
    // A thicker narrow bar (3) well below the widest (6) becomes the
    // reference, so 3 stays narrow.
    ASSERT_TRUE(Code25Reader::splitPair({6, 2, 2, 5, 3, 2, 2, 2, 6, 2}, bars, spaces));
    EXPECT_EQ(bars, Code25Reader::DIGIT_PATTERNS[1]);
    // An element more than four times the reference breaks the pair.
    EXPECT_FALSE(Code25Reader::splitPair({9, 2, 2, 5, 2, 2, 2, 2, 2, 5}, bars, spaces));
}

// A Codabar row: each character's seven elements (narrow 2, wide `wide`),
// the inter-character gap 2, white `before` and `after`; the wide bar of
// character `fatBarOf` is made three times as wide.
Ref<BitArray> codabarRow(const std::string& text, int before, int after, int wide = 5, int fatBarOf = -1) {
    std::string pixels(static_cast<size_t>(before), '0');
    for (size_t c = 0; c < text.size(); ++c) {
        const int index = static_cast<int>(CodaBarReader::CODABAR_ALPHABET.find(text[c]));
        const int mask = CodaBarReader::CODABAR_ENCODINGS[index];
        for (int e = 0; e < 7; ++e) {
            int width = ((mask >> (6 - e)) & 1) != 0 ? wide : 2;
            if (static_cast<int>(c) == fatBarOf && e % 2 == 0 && width == wide) {
                width = 3 * wide;
            }
            pixels.append(static_cast<size_t>(width), e % 2 == 0 ? '1' : '0');
        }
        if (c + 1 < text.size()) {
            pixels.append(2, '0');
        }
    }
    pixels.append(static_cast<size_t>(after), '0');
    Ref<BitArray> row(new BitArray(static_cast<int>(pixels.size())));
    for (size_t i = 0; i < pixels.size(); ++i) {
        row->getBitArray()[i] = pixels[i] == '1' ? 1 : 0;
    }
    row->rebuildNextCaches();
    return row;
}

TEST(CodabarRows, Table) {
    struct Case {
        const char* name;
        Ref<BitArray> row;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"plain", codabarRow("A40156B", 20, 20), "40156"},
        {"one data character", codabarRow("A4B", 20, 20), ""},
        {"start and stop only", codabarRow("AB", 20, 20), ""},
        {"ends one pixel before the row's end", codabarRow("A40156B", 20, 1), "40156"},
        {"one wide bar three times as wide as the others", codabarRow("A40156B", 20, 20, 5, 1), ""},
        {"start right after the row's first white run", codabarRow("C-$:/.+D", 1, 20), "-$:/.+"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readRow(ReaderKind::Codabar, c.row), c.text) << c.name;
    }
}

TEST(CodabarRows, StopNeedsWhiteAfterItUnlessTheRowEnds) {
    // Three pixels of white and then a bar: less than half the stop's width.
    Ref<BitArray> row = codabarRow("A40156B", 20, 3);
    const int size = row->getSize();
    Ref<BitArray> longer(new BitArray(size + 4));
    std::copy(row->getBitArray(), row->getBitArray() + size, longer->getBitArray());
    for (int i = size; i < size + 2; ++i) {
        longer->getBitArray()[i] = 1;
    }
    longer->rebuildNextCaches();
    EXPECT_EQ(readRow(ReaderKind::Codabar, longer), "");
}

}  // namespace
}  // namespace testing
}  // namespace oned
}  // namespace bcode

// Bit-stream decoding of corrected data codewords: every encodation, the
// macros and shifts, and the malformed streams that must fail cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/symbologies/datamatrix/decoder/DecodedBitStreamParser.h"

namespace bcode {
namespace datamatrix {
namespace {

// A C40, Text or X12 codeword pair holding three values.
std::vector<int> triple(int a, int b, int c) {
    // The three values act as base-40 digits, and the added 1 keeps the pair from ever being 0, 0.
    // For 14, 15, 16 the sum is 22400 + 600 + 16 + 1 = 23017, which splits into 89 and 233, the
    // pair written out by hand in the C40 unlatch case. Values of 0 to 39 reach at most 64000, the
    // pair 250, 0, so anything larger has to be spelled as raw codewords.
    const int v = 1600 * a + 40 * b + c + 1;
    return {v / 256, v % 256};
}

// EDIFACT values packed six bits each into whole codewords, zero-padded.
std::vector<int> edifact(const std::vector<int>& values) {
    std::vector<int> bytes;
    int accumulator = 0;
    int bits = 0;
    for (int value : values) {
        // Bits already written out stay in the accumulator above the pending ones, so each output
        // is masked to its low eight bits.
        accumulator = (accumulator << 6) | value;
        bits += 6;
        // The values 1, 2, 31 give 4 after the second value and 39 after the third, with two bits
        // left over.
        while (bits >= 8) {
            bytes.push_back((accumulator >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    // Four values fill exactly three codewords and skip this step. The two bits left from 1, 2, 31
    // move to the top of a last codeword, 192.
    if (bits > 0) {
        bytes.push_back((accumulator << (8 - bits)) & 0xFF);
    }
    return bytes;
}

// Parts are laid end to end in the order given. A Base 256 part must be built for the position it
// ends up at: after one leading codeword its `at` is 2.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Randomises a Base 256 codeword for its 1-based position in the stream.
int randomized(int value, int position) { return (value + (149 * position) % 255 + 1) % 256; }

// A Base 256 field starting at 1-based position `at` (the latch before it):
// the latch, the length codewords and the data, each randomised in place.
std::vector<int> base256(int at, const std::vector<int>& lengthCodewords, const std::string& data) {
    // The latch goes in as plain 231; randomising starts with the codeword after it.
    std::vector<int> codewords = {231};
    // One counter runs through the length and the data, because the randomising depends on the
    // place in the whole stream. With `at` 1, a length of 2 sits at position 2 and becomes (2 + 43
    // + 1) % 256 = 46.
    int position = at + 1;
    for (int length : lengthCodewords) {
        codewords.push_back(randomized(length, position++));
    }
    for (char c : data) {
        // Where char is signed, bytes such as 0x80 would be negative and upset the remainder, so
        // they are widened as unsigned.
        codewords.push_back(randomized(static_cast<unsigned char>(c), position++));
    }
    return codewords;
}

// Since 37 is odd, any 256 bytes in a row are all different, so a lost, repeated or shifted byte
// shows up in the comparison.
std::string bytesOf(int count, int seed) {
    std::string data;
    for (int i = 0; i < count; ++i) {
        data.push_back(static_cast<char>((i * 37 + seed) & 0xFF));
    }
    return data;
}

// An empty error means the stream decoded; on failure the text is left empty.
struct Outcome {
    std::string text;
    std::string error;
};

// Each call builds its own error handler and parser, so no case can affect the next.
Outcome parse(const std::vector<int>& codewords) {
    ArrayRef<char> bytes(static_cast<int>(codewords.size()));
    for (size_t i = 0; i < codewords.size(); ++i) {
        bytes[static_cast<int>(i)] = static_cast<char>(codewords[i]);
    }
    ErrorHandler err;
    DecodedBitStreamParser parser;
    Ref<DecoderResult> result = parser.decode(bytes, err);
    if (err.failed()) {
        EXPECT_FALSE(result);
        return {"", err.getErrorMessage()};
    }
    EXPECT_TRUE(result);
    // EXPECT_TRUE records a failure but carries on, so this return keeps an empty result from
    // being dereferenced below.
    if (!result) {
        return {"", "no result"};
    }
    // The raw bytes are the caller's codewords themselves.
    EXPECT_EQ(result->getRawBytes().array(), bytes.array());
    return {result->getText()->getText(), ""};
}

// Filled by position in the tables below; the name only labels a failing expectation.
struct Case {
    const char* name;
    std::vector<int> codewords;
    std::string text;
    std::string error;
};

TEST(DataMatrixBitStreamTest, DecodesEveryEncodation) {
    // Codeword 66 stands for 'A', 65, and the upper shift adds 128, giving 193.
    const std::string upper(1, static_cast<char>(193));
    // Some expected strings are split, as in "\x1D" "A", because a hex escape would otherwise take
    // the following A or b as another digit.
    const Case cases[] = {
        {"ascii letters then pad", {66, 67, 129, 66}, "AB", ""},
        {"digit pairs", {130, 139, 229}, "000999", ""},
        {"upper shift", {235, 66}, upper, ""},
        {"upper shift applies once", {235, 66, 66}, upper + "A", ""},
        {"fnc1", {232, 66}, "\x1D" "A", ""},
        {"macro 05", {236, 66, 129}, "[)>RS05GSARSEOT", ""},
        {"macro 06", {237, 66}, "[)>RS06GSARSEOT", ""},
        {"unlatch as last codeword", {66, 254}, "A", ""},
        {"latch as last codeword", {66, 230}, "A", ""},
        {"c40 letters, unlatch, ascii", {230, 89, 233, 254, 67}, "ABCB", ""},
        {"c40 shift 2 fnc1", join({{230}, triple(1, 27, 14)}), "\x1D" "A", ""},
        {"c40 shift 2 upper shift", join({{230}, triple(1, 30, 14)}), upper, ""},
        {"c40 shift 1", join({{230}, triple(0, 5, 14)}), "\x05" "A", ""},
        {"c40 shift 3", join({{230}, triple(2, 1, 14)}), "aA", ""},
        {"c40 punctuation", join({{230}, triple(1, 0, 3), triple(1, 26, 4)}), "! _0", ""},
        {"c40 last codeword is ascii", join({{230}, triple(14, 15, 16), {67}}), "ABCB", ""},
        {"text grave accent", join({{239}, triple(2, 0, 14)}), "`a", ""},
        {"text del", join({{239}, triple(2, 31, 15)}), "\x7F" "b", ""},
        {"text small letters", join({{239}, triple(14, 15, 3)}), "ab ", ""},
        {"text shift 3 capitals", join({{239}, triple(2, 1, 39)}), "Az", ""},
        {"x12", join({{238}, triple(0, 1, 2), triple(3, 4, 39)}), "\r*> 0Z", ""},
        {"edifact with unlatch", join({{240}, edifact({1, 2, 31}), {68, 129}}), "ABC", ""},
        {"edifact space and question mark", join({{240}, edifact({32, 63, 48, 31}), {68, 129}}), " ?0C", ""},
        {"base 256 to the end", join({{66}, base256(2, {0}, "xyz")}), "Axyz", ""},
        {"base 256 then ascii", join({base256(1, {2}, "\x80\xff"), {66}}), "\x80\xff" "A", ""},
        // The designators of ECI, structured append and reader programming
        // carry no text.
        {"eci of one codeword", {241, 27, 66}, "A", ""},
        {"eci of two codewords", {241, 128, 5, 66}, "A", ""},
        {"eci of three codewords", {241, 192, 1, 2, 66}, "A", ""},
        {"structured append", {233, 18, 1, 1, 66}, "A", ""},
        {"reader programming", {234, 66}, "A", ""},
    };
    for (const Case& c : cases) {
        const Outcome outcome = parse(c.codewords);
        EXPECT_EQ(outcome.error, c.error) << c.name;
        EXPECT_EQ(outcome.text, c.text) << c.name;
    }
}

TEST(DataMatrixBitStreamTest, Base256LengthsOfOneAndTwoCodewords) {
    // 1 to 249 in one codeword; 250 and more as (d1 - 249) * 250 + d2.
    struct Length {
        int count;
        std::vector<int> lengthCodewords;
    };
    // The counts sit on both sides of the change of form at 249 and 250. With two codewords, 251
    // and 55 give (251 - 249) * 250 + 55 = 555.
    const Length lengths[] = {{1, {1}},       {127, {127}},     {128, {128}},     {200, {200}},
                              {249, {249}},   {250, {250, 0}},  {300, {250, 50}}, {555, {251, 55}},
                              {1555, {255, 55}}};
    for (const Length& length : lengths) {
        // Seeding with the count makes each length start its data at a different byte.
        const std::string data = bytesOf(length.count, length.count);
        // The codeword for 'A' after the field shows that decoding resumed exactly where the data
        // ended; a length read wrongly would swallow it or leave data bytes to be read as ASCII.
        const Outcome outcome = parse(join({base256(1, length.lengthCodewords, data), {66, 129}}));
        EXPECT_EQ(outcome.error, "") << length.count;
        EXPECT_EQ(outcome.text, data + "A") << length.count;
    }
}

TEST(DataMatrixBitStreamTest, MalformedStreamsFailWithTheirMessage) {
    const Case cases[] = {
        {"ascii 0", {66, 0}, "", "Not enough bits to decode"},
        {"ascii 250", {250}, "", "Not to be used in ASCII encodation"},
        {"unlatch in the middle", {254, 66}, "", "Not to be used in ASCII encodation"},
        // First codewords 250 to 255 give a first value of 40, past the basic sets.
        {"c40 value 40", join({{230}, {250, 1}}), "", "decodeC40Segment: no case"},
        {"text value 40", join({{239}, {253, 10}}), "", "decodeTextSegment: no case"},
        {"text shift 3 value 35", join({{239}, triple(2, 35, 3)}), "", "decodeTextSegment: no case"},
        {"text shift 3 value 32", join({{239}, triple(2, 32, 3)}), "", "decodeTextSegment: no case"},
        {"c40 shift 2 value 28", join({{230}, triple(1, 28, 3)}), "", "decodeC40Segment: Upper Shift"},
        {"text shift 2 value 39", join({{239}, triple(1, 39, 3)}), "", "decodeTextSegment: Upper Shif"},
        {"base 256 longer than the symbol", join({base256(1, {5}, "ab")}), "", "byteSegments"},
        {"base 256 long length past the end", join({base256(1, {251, 0}, "ab")}), "", "byteSegments"},
        {"eci with an unused first codeword", {241, 250, 66}, "", "Invalid ECI designator"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = parse(c.codewords);
        // Messages are compared in full, so rewording one in the parser means changing it here as
        // well.
        EXPECT_EQ(outcome.error, c.error) << c.name;
        // As parse blanks the text on an error, this fails only for a stream that decoded to some
        // text after all.
        EXPECT_EQ(outcome.text, "") << c.name;
    }
    // Designators cut off by the end of the symbol fail as short reads.
    for (const std::vector<int>& cut : std::vector<std::vector<int>>{{241}, {241, 130}, {233, 1, 2}}) {
        // The designators lack one or more codewords: 241 has nothing after it, 241, 130 lacks its
        // second and 233 has two of its three. Any error will do here; the wording is left open.
        EXPECT_NE(parse(cut).error, "");
    }
}

}  // namespace
}  // namespace datamatrix
}  // namespace bcode

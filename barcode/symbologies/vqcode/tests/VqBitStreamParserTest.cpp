// Hand-made bit streams through the segment parser: the cases the encoder
// never writes (damaged counts, unknown modes, other Hanzi subsets).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/symbologies/vqcode/DecodedBitStreamParser.h"
#include "barcode/symbologies/vqcode/PayloadCompressor.h"

namespace bcode {
namespace vqcode {
namespace {

class Bits {
public:
    Bits& put(int value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            bits.push_back((value >> i) & 1);
        }
        return *this;
    }
    ArrayRef<char> bytes() const {
        ArrayRef<char> out(static_cast<int>((bits.size() + 7) / 8));
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i]) {
                out[static_cast<int>(i / 8)] = static_cast<char>(out[static_cast<int>(i / 8)] | 0x80 >> (i % 8));
            }
        }
        return out;
    }
    size_t size() const { return bits.size(); }

private:
    std::vector<int> bits;
};

struct Parsed {
    Ref<DecoderResult> result;
    ErrorHandler err;
};

Parsed parseVq(const Bits& bits, int version = 1) {
    ErrorHandler err;
    Version* v = Version::getVersionForNumber(version, err);
    DecodedBitStreamParser parser;
    Parsed p;
    p.result = parser.decode(bits.bytes(), v, ErrorCorrectionLevel::M, DecodedBitStreamParser::HintMap(), p.err,
                             version);
    return p;
}

Bits& alnum(Bits& b, const std::string& text) {
    static const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    b.put(2, 4).put(static_cast<int>(text.size()), 9);
    size_t i = 0;
    for (; i + 1 < text.size(); i += 2) {
        b.put(static_cast<int>(set.find(text[i]) * 45 + set.find(text[i + 1])), 11);
    }
    if (i < text.size()) {
        b.put(static_cast<int>(set.find(text[i])), 6);
    }
    return b;
}

TEST(VqBitStream, AlphanumericTextIsExpandedAndCanBeExpandedAgain) {
    PayloadCompressor c;
    Bits hello;
    alnum(hello, "HELLO").put(0, 4);
    Parsed p = parseVq(hello);
    ASSERT_TRUE(p.result);
    EXPECT_EQ(p.result->getText()->getText(), c.expandAlphanumeric("HELLO"));
    EXPECT_NE(p.result->getText()->getText(), "HELLO");

    // "10" is 45, which expands to "J": base-45 text again, so a second
    // alphanumeric segment expands the whole text once more.
    ASSERT_EQ(c.expandAlphanumeric("10"), "J");
    Bits twice;
    alnum(twice, "10");
    alnum(twice, "A").put(0, 4);
    p = parseVq(twice);
    ASSERT_TRUE(p.result);
    EXPECT_EQ(p.result->getText()->getText(), c.expandAlphanumeric("JA"));
    EXPECT_EQ(p.result->getLastSegmentMode(), "ALPHANUMERIC");
}

TEST(VqBitStream, EndsAndModeErrors) {
    // Three bits left: taken as the terminator.
    Bits shortTail;
    shortTail.put(4, 4).put(1, 8).put('a', 8).put(0, 3);
    Parsed p = parseVq(shortTail);
    ASSERT_TRUE(p.result);
    EXPECT_EQ(p.result->getText()->getText(), "a");

    Bits mode6;
    mode6.put(6, 4).put(0, 12);
    p = parseVq(mode6);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.err.getErrorMessage(), "Illegal mode bits: 6");

    // Structured append needs 16 bits after it.
    Bits append;
    append.put(3, 4).put(0, 12);
    p = parseVq(append);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.err.getErrorMessage(), "decode");

    // An ECI value with no character set.
    Bits eci;
    eci.put(7, 4).put(0x7F, 8).put(0, 4);
    p = parseVq(eci);
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.err.getErrorMessage(), "decode");
}

// A byte count that runs past the data is damage: nothing is appended and
// the stream fails, whether 0, 1 or more bits remain.
TEST(VqBitStream, ByteCountPastTheEndFailsWithoutInventingBytes) {
    for (int tail : {0, 1, 7, 15}) {
        Bits b;
        b.put(4, 4).put(3, 8).put(0, tail);
        Parsed p = parseVq(b);
        EXPECT_FALSE(p.result) << tail;
        EXPECT_EQ(p.err.getErrorMessage(), "decode") << tail;
    }
}

// The designator's three lengths, and failures giving 0 (not the -1 of the QR
// reader the parsing is shared with) with the error in the handler.
TEST(VqBitStream, EciDesignatorValues) {
    struct Case {
        Bits bits;
        int value;
        bool fails;
    };
    const std::vector<Case> cases = {
        {Bits().put(0x1A, 8), 0x1A, false},
        {Bits().put(0x81, 8).put(0x02, 8), 0x102, false},
        {Bits().put(0xC1, 8).put(0x0203, 16), 0x10203, false},
        {Bits().put(0xE0, 8).put(0, 16), 0, true},       // no such length
        {Bits().put(0x81, 8), 0, true},                  // second byte missing
        {Bits().put(0xC1, 8).put(2, 8), 0, true},        // cut short
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ErrorHandler err;
        Ref<BitSource> source(new BitSource(cases[i].bits.bytes()));
        EXPECT_EQ(DecodedBitStreamParser::parseECIValue(source, err), cases[i].value) << i;
        EXPECT_EQ(err.failed(), cases[i].fails) << i;
    }
    ErrorHandler err;
    Ref<BitSource> source(new BitSource(Bits().put(0xE0, 8).put(0, 16).bytes()));
    DecodedBitStreamParser::parseECIValue(source, err);
    EXPECT_EQ(err.getErrorMessage(), "parseECIValue");
}

TEST(VqBitStream, NumericUnitsOutOfRange) {
    struct Case {
        int count;
        int value;
        int width;
    };
    for (const Case& c : {Case{3, 1000, 10}, Case{2, 100, 7}, Case{1, 10, 4}}) {
        Bits b;
        b.put(1, 4).put(c.count, 10).put(c.value, c.width).put(0, 4);
        Parsed p = parseVq(b);
        EXPECT_FALSE(p.result) << c.count;
        EXPECT_EQ(p.err.getErrorMessage(), "decode");
    }
}

TEST(VqBitStream, HanziSubsetsFnc1AndLastMode) {
    // Subset 2 reads only its 4 + 8 bits; the byte segment after it follows.
    Bits other;
    other.put(13, 4).put(2, 4).put(5, 8).put(4, 4).put(1, 8).put('z', 8).put(0, 4);
    Parsed p = parseVq(other);
    ASSERT_TRUE(p.result);
    EXPECT_EQ(p.result->getText()->getText(), "z");
    EXPECT_EQ(p.result->getCharset(), "UTF-8");
    EXPECT_EQ(p.result->getLastSegmentMode(), "BYTE");

    // FNC1 in effect: "%%" is a percent sign, a lone "%" the group separator.
    // The lower-case byte first keeps the expansion out of the way.
    Bits fnc1;
    fnc1.put(5, 4).put(4, 4).put(1, 8).put('x', 8);
    alnum(fnc1, "A%%B%C").put(0, 4);
    p = parseVq(fnc1);
    ASSERT_TRUE(p.result);
    EXPECT_EQ(p.result->getText()->getText(), std::string("xA%B\x1D" "C"));
}

}  // namespace
}  // namespace vqcode
}  // namespace bcode

/*
 * Checks how packed QR data bits turn into text, byte segments, charset and mode names. A case
 * composes a stream field by field (mode indicator, character count, data), packs it into bytes
 * and hands it to the parser with a version, which sets the width of the count fields. Result and
 * error handler come back together, so a test can check the text or the exact failure message. One
 * case exercises the bit reader on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/BitSource.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/symbologies/qrcode/decoder/DecodedBitStreamParser.h"
#include "barcode/symbologies/qrcode/decoder/ErrorCorrectionLevel.h"
#include "barcode/symbologies/qrcode/decoder/Version.h"

using namespace bcode;
using namespace bcode::qrcode;

namespace {

// Composes a bit stream most significant bit first.
class SegmentBits {
public:
    // Appends the low count bits of value, so put(5, 3) appends 1, 0, 1. Higher bits are dropped
    // silently. Returning the object lets the fields of a stream be chained in reading order.
    SegmentBits& put(unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            bits_.push_back(((value >> i) & 1u) != 0);
        }
        return *this;
    }
    // Whole bytes, the last one padded with zero bits.
    ArrayRef<char> bytes() const {
        ArrayRef<char> out(static_cast<int>((bits_.size() + 7) / 8));
        for (size_t i = 0; i < bits_.size(); ++i) {
            if (bits_[i]) {
                // Bit 0 of the stream lands in 0x80 of byte 0, bit 9 in 0x40 of byte 1. Bits are
                // only ever set here, so the new array has to start out zeroed.
                out[static_cast<int>(i / 8)] = static_cast<char>(out[static_cast<int>(i / 8)] | (0x80 >> (i % 8)));
            }
        }
        return out;
    }
    size_t size() const { return bits_.size(); }

private:
    std::vector<bool> bits_;
};

struct ParsedStream {
    Ref<DecoderResult> result;
    ErrorHandler err;
    // A null result gives a marker text, so a failed parse shows up as a text mismatch and not as
    // a null dereference.
    std::string text() const { return result ? result->getText()->getText() : std::string("<none>"); }
};

ParsedStream parseStream(const SegmentBits& bits, int versionNumber = 1) {
    ParsedStream d;
    Version* version = Version::getVersionForNumber(versionNumber, d.err);
    DecodedBitStreamParser parser;
    d.result = parser.decode(bits.bytes(), version, ErrorCorrectionLevel::M, d.err, versionNumber);
    return d;
}

std::string segmentBytes(const ArrayRef<char>& a) { return std::string(a.data(), static_cast<size_t>(a.size())); }

TEST(BitSource, ReadsAcrossByteBoundariesAndRefusesBadCounts) {
    // As bits: 10100101 00111100 11111111. The reads of 3, 7 and 10 bits end after bits 3, 10 and
    // 20, which leaves 4 of the 24.
    const char raw[] = {static_cast<char>(0xA5), static_cast<char>(0x3C), static_cast<char>(0xFF)};
    Ref<BitSource> source(new BitSource(ArrayRef<char>(raw, 3)));
    ErrorHandler err;
    EXPECT_EQ(source->readBits(0, err), 0);
    EXPECT_EQ(source->readBits(3, err), 0x5);          // 101
    EXPECT_EQ(source->readBits(7, err), 0x14);         // 0010100
    EXPECT_EQ(source->readBits(10, err), 0x3CF);       // 111100 1111
    EXPECT_EQ(source->remainingBits(), 4);
    EXPECT_EQ(err.getErrorCode(), 0);

    // 33 is more than an int holds, -1 is negative and 5 is one more than the bits left. The
    // refused count itself becomes the error message.
    for (int bad : {33, -1, 5}) {
        ErrorHandler refused;
        EXPECT_EQ(source->readBits(bad, refused), -1);
        EXPECT_EQ(refused.getErrorCode(), -1);
        EXPECT_EQ(refused.getErrorMessage(), std::to_string(bad));
        EXPECT_EQ(source->remainingBits(), 4) << "nothing consumed";
    }
    EXPECT_EQ(source->readBits(4, err), 0xF);

    const char four[] = {'\xDE', '\xAD', '\xBE', '\xEF'};
    Ref<BitSource> wide(new BitSource(ArrayRef<char>(four, 4)));
    // A full 32-bit read sets the sign bit of the int, so the values are compared as unsigned.
    EXPECT_EQ(static_cast<unsigned>(wide->readBits(32, err)), 0xDEADBEEFu);
}

TEST(DecodedBitStreamParser, NumericAlphanumericAndTerminator) {
    // 01234567: groups 012, 345 and the two-digit rest 67.
    SegmentBits numeric;
    // The group 012 is sent as the number 12, so the parser has to restore its leading zero. Three
    // digits take 10 bits, two take 7 and a single one takes 4.
    numeric.put(0x1, 4).put(8, 10).put(12, 10).put(345, 10).put(67, 7).put(0, 4);
    ParsedStream n = parseStream(numeric);
    ASSERT_EQ(n.err.getErrorCode(), 0) << n.err.getErrorMessage();
    EXPECT_EQ(n.text(), "01234567");
    EXPECT_EQ(n.result->getLastSegmentMode(), "NUMERIC");
    EXPECT_EQ(n.result->getCharset(), "UTF-8");
    EXPECT_EQ(n.result->getECLevel(), "M");
    EXPECT_EQ(n.result->getVersionNumber(), 1);
    // The segment list exists even though no byte segment was read: empty() must be false while
    // the size is 0.
    ASSERT_FALSE(n.result->getByteSegments().empty());
    EXPECT_EQ(n.result->getByteSegments().size(), 0);

    // AC-42: the 11-bit values 462 and 1849, then the 6-bit value 2.
    SegmentBits alnum;
    // A pair is first * 45 + second. A is 10 and C is 12, so 10 * 45 + 12 = 462; the hyphen is 41,
    // so 41 * 45 + 4 = 1849. The 41 bits get seven padding zeros, which serve as the terminator.
    alnum.put(0x2, 4).put(5, 9).put(462, 11).put(1849, 11).put(2, 6);
    ParsedStream a = parseStream(alnum);
    ASSERT_EQ(a.err.getErrorCode(), 0) << a.err.getErrorMessage();
    EXPECT_EQ(a.text(), "AC-42");
    EXPECT_EQ(a.result->getLastSegmentMode(), "ALPHANUMERIC");

    // One bit left where the next mode indicator would start: the end.
    SegmentBits oneBitLeft;
    oneBitLeft.put(0x1, 4).put(5, 10).put(123, 10).put(45, 7).put(1, 1);
    // The 32 bits fill four bytes exactly. Padding would add to the single bit left and defeat the
    // case.
    ASSERT_EQ(oneBitLeft.size() % 8, 0u);
    EXPECT_EQ(parseStream(oneBitLeft).text(), "12345");

    // Whatever follows a terminator is ignored.
    SegmentBits trailing;
    trailing.put(0x1, 4).put(1, 10).put(7, 4).put(0, 4).put(0xF, 4).put(0xFF, 8);
    EXPECT_EQ(parseStream(trailing).text(), "7");
}

TEST(DecodedBitStreamParser, Fnc1RewritesPercentSigns) {
    // A%%B%C: values A=10, %=38, B=11, C=12.
    SegmentBits bits;
    // The doubled sign straddles two pairs, A% and %B, so the rewriting has to look at more than
    // one pair at a time. A doubled sign becomes one percent sign, a lone one becomes 0x1D.
    bits.put(0x5, 4).put(0x2, 4).put(6, 9).put(10 * 45 + 38, 11).put(38 * 45 + 11, 11).put(38 * 45 + 12, 11);
    ParsedStream d = parseStream(bits);
    ASSERT_EQ(d.err.getErrorCode(), 0) << d.err.getErrorMessage();
    // The literal is split because \x1DC would be read as one longer hex escape.
    EXPECT_EQ(d.text(), std::string("A%B\x1D" "C"));
}

TEST(DecodedBitStreamParser, ByteSegmentsAndEci) {
    SegmentBits bytes;
    // These 48 bits end on a byte boundary without a terminator, so running out of data has to end
    // the parse as well.
    bytes.put(0x4, 4).put(2, 8).put(0xC3, 8).put(0xA9, 8).put(0x4, 4).put(1, 8).put('!', 8);
    ParsedStream d = parseStream(bytes);
    ASSERT_EQ(d.err.getErrorCode(), 0) << d.err.getErrorMessage();
    EXPECT_EQ(d.text(), "\xC3\xA9!");
    EXPECT_EQ(d.result->getCharset(), "UTF-8");
    EXPECT_EQ(d.result->getLastSegmentMode(), "BYTE");
    ArrayRef<ArrayRef<char>>& segments = d.result->getByteSegments();
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segmentBytes(segments[0]), "\xC3\xA9");
    EXPECT_EQ(segmentBytes(segments[1]), "!");

    // ECI 20 (Shift JIS) has a record: the bytes pass unchanged, the charset stays.
    SegmentBits eci;
    eci.put(0x7, 4).put(20, 8).put(0x4, 4).put(2, 8).put(0x82, 8).put(0xA0, 8);
    ParsedStream e = parseStream(eci);
    ASSERT_EQ(e.err.getErrorCode(), 0) << e.err.getErrorMessage();
    EXPECT_EQ(e.text(), "\x82\xA0");
    EXPECT_EQ(e.result->getCharset(), "UTF-8");

    // Two- and three-byte designators; 900 has no record.
    SegmentBits eci900;
    // 900 is 0x384, so the bytes are 0x80 | 3 = 0x83 and 0x84. The leading bits 10 mark the
    // two-byte form.
    eci900.put(0x7, 4).put(0x80 | (900 >> 8), 8).put(900 & 0xFF, 8).put(0x4, 4).put(1, 8).put('x', 8);
    ParsedStream f = parseStream(eci900);
    EXPECT_FALSE(f.result);
    EXPECT_EQ(f.err.getErrorMessage(), "decode");

    SegmentBits eci170;
    // The leading bits 110 mark the three-byte form, accepted here although 170 would fit in two
    // bytes.
    eci170.put(0x7, 4).put(0xC0, 8).put(170, 16).put(0x4, 4).put(1, 8).put('y', 8);
    EXPECT_EQ(parseStream(eci170).text(), "y");

    SegmentBits badDesignator;
    // 0xE0 starts with 111, which none of the three designator forms uses.
    badDesignator.put(0x7, 4).put(0xE0, 8).put(0, 16);
    ParsedStream g = parseStream(badDesignator);
    EXPECT_FALSE(g.result);
    EXPECT_EQ(g.err.getErrorMessage(), "parseECIValue");
}

TEST(DecodedBitStreamParser, ByteSegmentCutShortPutsNoUnreadByteIntoTheText) {
    // Count 5 with two data bytes left, two or more bits remaining.
    SegmentBits shortSegment;
    // After the count 23 bits are left, 16 of data and 7 of padding, where five bytes need 40.
    shortSegment.put(0x1, 4).put(2, 10).put(42, 7).put(0x4, 4).put(5, 8).put('a', 8).put('b', 8);
    ParsedStream a = parseStream(shortSegment);
    EXPECT_FALSE(a.result);
    EXPECT_EQ(a.err.getErrorCode(), -1);
    EXPECT_EQ(a.err.getErrorMessage(), "decode");

    // The header at the very end of the data, one bit left after the count.
    SegmentBits headerAtEnd;
    headerAtEnd.put(0x1, 4).put(1, 10).put(9, 4).put(0x4, 4).put(3, 8).put(1, 1);
    ASSERT_EQ(headerAtEnd.size() % 8, 7u);
    ParsedStream b = parseStream(headerAtEnd);
    EXPECT_FALSE(b.result);
    EXPECT_EQ(b.err.getErrorMessage(), "decode");

    // Exactly enough data is fine.
    SegmentBits exact;
    exact.put(0x4, 4).put(2, 8).put('o', 8).put('k', 8).put(0, 4);
    EXPECT_EQ(parseStream(exact).text(), "ok");
}

TEST(DecodedBitStreamParser, KanjiAndHanzi) {
    SegmentBits kanji;
    // A 13-bit value is high * 0xC0 + low, and the offset depends on the range. 0x0D9F gives 0x12
    // and 0x1F, so 0x121F + 0x8140 = 0x935F; 0x1AAA gives 0x23 and 0x6A, so 0x236A + 0xC140 =
    // 0xE4AA.
    kanji.put(0x8, 4).put(3, 8).put(0x0D9F, 13).put(0x1AAA, 13).put(0, 13);
    ParsedStream k = parseStream(kanji);
    ASSERT_EQ(k.err.getErrorCode(), 0) << k.err.getErrorMessage();
    EXPECT_EQ(k.text(), std::string("\x93\x5F\xE4\xAA\x81\x40", 6));
    EXPECT_EQ(k.result->getLastSegmentMode(), "KANJI");
    EXPECT_EQ(k.result->getCharset(), "UTF-8");

    SegmentBits hanzi;
    // Hanzi values use 0x60 as the factor: 0x3C0 is 10 * 0x60 + 0, so 0x0A00 + 0xA6A1 = 0xB0A1,
    // while 0 takes the lower offset and gives 0xA1A1.
    hanzi.put(0xD, 4).put(1, 4).put(2, 8).put(0, 13).put(0x3C0, 13);
    ParsedStream h = parseStream(hanzi);
    ASSERT_EQ(h.err.getErrorCode(), 0) << h.err.getErrorMessage();
    EXPECT_EQ(h.text(), "\xA1\xA1\xB0\xA1");
    EXPECT_EQ(h.result->getCharset(), "GB2312");
    EXPECT_EQ(h.result->getLastSegmentMode(), "HANZI");

    // A later byte segment without ECI reports UTF-8 again.
    SegmentBits hanziThenBytes = hanzi;
    hanziThenBytes.put(0x4, 4).put(1, 8).put('z', 8);
    ParsedStream hb = parseStream(hanziThenBytes);
    ASSERT_EQ(hb.err.getErrorCode(), 0) << hb.err.getErrorMessage();
    EXPECT_EQ(hb.result->getCharset(), "UTF-8");
    EXPECT_EQ(hb.result->getLastSegmentMode(), "BYTE");

    // Another subset: only subset and count are read, then the next indicator.
    SegmentBits otherSubset;
    otherSubset.put(0xD, 4).put(2, 4).put(1, 8).put(0x1, 4).put(1, 10).put(5, 4);
    ParsedStream o = parseStream(otherSubset);
    ASSERT_EQ(o.err.getErrorCode(), 0) << o.err.getErrorMessage();
    EXPECT_EQ(o.text(), "5");
    EXPECT_EQ(o.result->getLastSegmentMode(), "NUMERIC");
}

TEST(DecodedBitStreamParser, FailuresAndTheirMessages) {
    struct Case {
        const char* name;
        SegmentBits bits;
        const char* message;
    };
    std::vector<Case> cases;
    // Ten bits hold values up to 1023 and seven up to 127, so 1000 and 100 can be sent although
    // they are no digit groups.
    cases.push_back({"three-digit group of 1000", SegmentBits().put(0x1, 4).put(3, 10).put(1000, 10), "decode"});
    cases.push_back({"two-digit group of 100", SegmentBits().put(0x1, 4).put(2, 10).put(100, 7).put(0, 7), "decode"});
    cases.push_back({"numeric short of bits", SegmentBits().put(0x1, 4).put(9, 10).put(1, 10), "decode"});
    cases.push_back({"alphanumeric value 45", SegmentBits().put(0x2, 4).put(1, 9).put(45, 6).put(0, 8), "toAlphaNumericChar"});
    cases.push_back({"alphanumeric short of bits", SegmentBits().put(0x2, 4).put(4, 9).put(0, 11), "decodeAlphanumericSegment"});
    cases.push_back({"illegal indicator 6", SegmentBits().put(0x6, 4).put(0, 12), "Illegal mode bits: 6"});
    cases.push_back({"structured append without 16 bits", SegmentBits().put(0x3, 4).put(0, 8), "decode"});
    // The message is the bit count that was refused: only 7 bits are left for the second 13-bit
    // character.
    cases.push_back({"kanji short of bits", SegmentBits().put(0x8, 4).put(2, 8).put(1, 13).put(0, 3), "13"});
    cases.push_back({"hanzi short of bits", SegmentBits().put(0xD, 4).put(1, 4).put(2, 8).put(1, 13), "decodeKanjiSegment"});
    for (const Case& c : cases) {
        ParsedStream d = parseStream(c.bits);
        EXPECT_FALSE(d.result) << c.name;
        EXPECT_EQ(d.err.getErrorCode(), -1) << c.name;
        EXPECT_EQ(d.err.getErrorMessage(), c.message) << c.name;
    }

    // Structured append with its 16 bits is read over.
    SegmentBits appended;
    appended.put(0x3, 4).put(0x1234, 16).put(0x4, 4).put(1, 8).put('q', 8);
    EXPECT_EQ(parseStream(appended).text(), "q");
}

TEST(DecodedBitStreamParser, CountWidthsFollowTheVersion) {
    // Byte mode counts are 8 bits up to version 9 and 16 from version 10.
    SegmentBits v10;
    // The 16-bit count 1 starts with fifteen zeros. Read with an 8-bit count, the first eight give
    // a count of 0 and the next four a terminator.
    v10.put(0x4, 4).put(1, 16).put('W', 8);
    EXPECT_EQ(parseStream(v10, 10).text(), "W");
    // Read with 8 count bits the same stream is an empty segment and a terminator.
    EXPECT_EQ(parseStream(v10, 9).text(), "");
}

}  // namespace

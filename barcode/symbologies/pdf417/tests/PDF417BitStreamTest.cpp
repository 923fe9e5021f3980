/*
 * Runs codeword sequences through DecodedBitStreamParser and compares the text, charset or error
 * it gives. decodeData puts a length descriptor before the data and two check codewords behind it,
 * then calls decodeArray, which folds the parser's result and its ErrorHandler into one Decoded
 * value. Tests that need a descriptor at odds with the array call decodeArray directly. The last
 * test takes its codewords from a Python encoder in a separate process, so encoding and decoding
 * share no code.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/symbologies/pdf417/DecodedBitStreamParser.h"
#include "barcode/testing/IntArrays.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace {

using bcode::testing::arrayOf;

struct Decoded {
    bool ok;
    std::string text;
    std::string error;
};

// A new parser and ErrorHandler for each call keep one case's state out of the next. A null result
// and a failed handler both count as failure, and then only the message is kept.
Decoded decodeArray(const std::vector<int>& codewords) {
    DecodedBitStreamParser parser;
    ErrorHandler err;
    Ref<DecoderResult> result = parser.decode(arrayOf(codewords), err);
    if (!result || err.failed()) {
        return {false, "", err.getErrorMessage()};
    }
    EXPECT_EQ(result->getRawBytes().size(), 0);
    return {true, result->getText()->getText(), ""};
}

// The data codewords behind their length descriptor, followed by check
// codewords as in a symbol; the check values are letters that would show in
// the text if anything read past the data.
Decoded decodeData(const std::vector<int>& data) {
    // The descriptor counts itself but not the check codewords: data {1, 2} becomes {3, 1, 2, 1,
    // 1}.
    std::vector<int> codewords{static_cast<int>(data.size()) + 1};
    codewords.insert(codewords.end(), data.begin(), data.end());
    codewords.push_back(1);
    codewords.push_back(1);
    return decodeArray(codewords);
}

// Both values must lie in 0 to 29, which keeps the codeword at 899 or below, under the mode
// codewords from 900 up. pair(27, 25) is 835.
int pair(int high, int low) {
    return 30 * high + low;
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

TEST(PDF417BitStreamTest, ModesAndSubModes) {
    // 901 groups: 900^4 * 1 + ... are built so that the six bytes are known.
    // 1, 2, 3, 4, 5 in base 900 is 656100000000 + 1458000000 + 2430000 + 3600 + 5.
    const int64_t groupValue = 656100000000LL + 1458000000LL + 2430000LL + 3600LL + 5LL;
    // The sum is 657560433605, so the bytes, highest first, are 00 99 19 A7 F3 C5; the leading NUL
    // must survive into the text.
    std::string six;
    for (int shift = 40; shift >= 0; shift -= 8) {
        six.push_back(static_cast<char>((groupValue >> shift) & 0xFF));
    }
    struct Case {
        const char* name;
        std::vector<int> data;
        std::string text;
    };
    // What the high values mean depends on the sub-mode in force: in pair(28, 1), pair(28, 1) the
    // first 28 latches to mixed and gives 1, the second latches back to alpha and gives B. In
    // bytes, five codewords make six bytes, but after 901 five codewords closed by a latch are
    // five single bytes, while after 924 they are a group and an incomplete rest is dropped. In
    // numbers, 1, 105 is 900 + 105 = 1005, which loses its leading 1 and leaves 005.
    const Case cases[] = {
        {"text without a latch", {1, 2}, "ABAC"},
        {"a single data codeword is read", {1}, "AB"},
        {"a single lower-case letter after its latch", {pair(27, 25)}, "z"},
        {"text after a latch", {900, 1, 2}, "ABAC"},
        {"alpha space and Z", {pair(25, 26), pair(0, 0)}, "Z AA"},
        {"punctuation 6 and 27", {pair(28, 25), pair(6, 27)}, "]}"},
        {"mixed table", {pair(28, 0), pair(9, 10), pair(11, 12), pair(24, 23)}, "09&\r\t^="},
        {"lower with an alpha shift", {pair(27, 0), pair(27, 1), pair(2, 29)}, "aBc"},
        {"latch read in a shift wins", {pair(27, 0), pair(29, 29), pair(0, 0)}, "aAA"},
        {"punctuation shift returns to lower", {pair(27, 0), pair(29, 15), pair(1, 1)}, "a\nbb"},
        {"mixed back to alpha and lower", {pair(28, 1), pair(28, 1), pair(28, 27), pair(2, 2)}, "1Bcc"},
        {"punctuation latch and back", {pair(28, 25), pair(0, 29), pair(3, 3)}, ";DD"},
        {"900 inside text returns to alpha", {pair(27, 0), 900, pair(0, 0)}, "aAA"},
        {"byte shift inside text", {1, 913, 200, 2}, "AB" + bytes({200}) + "AC"},
        {"byte shift keeps a NUL byte", {1, 913, 0, 2}, "AB" + bytes({0}) + "AC"},
        {"byte shift as last data codeword adds nothing", {1, 913}, "AB"},
        {"macro codewords in text are skipped", {1, 928, 2}, "ABAC"},
        {"901 with five codewords and a latch: five bytes", {901, 1, 2, 3, 4, 5, 900, 1}, bytes({1, 2, 3, 4, 5}) + "AB"},
        {"901 with six codewords and 902", {901, 1, 2, 3, 4, 5, 6, 902, 1, 105}, six + bytes({6}) + "005"},
        {"901 with seven codewords to the end", {901, 1, 2, 3, 4, 5, 6, 7}, six + bytes({6, 7})},
        {"901 with one codeword", {901, 65}, "A"},
        {"901 as last data codeword", {1, 901}, "AB"},
        {"924 with seven codewords", {924, 1, 2, 3, 4, 5, 6, 7}, six},
        {"924 then text", {924, 1, 2, 3, 4, 5, 900, 1}, six + "AB"},
        {"902 902 gives nothing", {902, 902}, ""},
        {"numeric group then text", {902, 1, 105, 900, 1}, "005AB"},
        {"902 inside numeric closes a group", {902, 1, 105, 902, 1, 106}, "005006"},
        {"nothing but the descriptor", {}, ""},
    };
    for (const Case& c : cases) {
        const Decoded d = decodeData(c.data);
        EXPECT_TRUE(d.ok) << c.name << ": " << d.error;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
}

// A symbol starts in text, so a byte shift before any latch is a shift inside
// text: its byte is the next codeword, and the text goes on after it.
TEST(PDF417BitStreamTest, ByteShiftAtTheStartAndEnd) {
    struct Case {
        const char* name;
        std::vector<int> data;
        std::string text;
    };
    // Read as text, 0xCD would be 205 = 30 * 6 + 25 and show as GZ. In the first case 28 latches
    // to mixed, 0, 0, 9 and 9 follow, and the closing 29 is a shift with nothing left to act on.
    const Case cases[] = {
        {"leading shift then mixed digits", {913, 0xCD, pair(28, 0), pair(0, 9), pair(9, 29)}, bytes({0xCD}) + "0099"},
        {"leading shift then text", {913, 0xCD, 1}, bytes({0xCD}) + "AB"},
        {"two leading shifts", {913, 0x80, 913, 0xFF, 2}, bytes({0x80, 0xFF}) + "AC"},
        {"shift after a text latch", {900, 913, 0xE9, 1}, bytes({0xE9}) + "AB"},
        {"lone shift as the only data codeword", {913}, ""},
        {"shift as the last data codeword after digits", {902, 1, 105, 913}, "005"},
    };
    for (const Case& c : cases) {
        const Decoded d = decodeData(c.data);
        EXPECT_TRUE(d.ok) << c.name << ": " << d.error;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
}

// ECI designators carry no text in any mode; the one naming a character set
// shows as the result's charset.
TEST(PDF417BitStreamTest, EciDesignatorsInEveryMode) {
    struct Case {
        const char* name;
        std::vector<int> data;
        std::string text;
        std::string charset;
    };
    // UTF8 comes from designator 26, while UTF-8 is what the result holds when no 927 was read. A
    // designator inside numbers closes the digit group: 1, 105 and 1, 106 give 005 and 006,
    // whereas the four as one group would be 814051006, which has no leading 1 and would fail.
    const Case cases[] = {
        {"charset before text", {927, 26, 1}, "AB", "UTF8"},
        {"charset before bytes", {927, 3, 901, 0xE2, 0x98, 0x83}, bytes({0xE2, 0x98, 0x83}), "ISO8859_1"},
        {"charset inside lower keeps the sub-mode", {pair(27, 0), 927, 23, pair(1, 1)}, "abb", "Cp1252"},
        {"charset inside bytes, bytes go on", {901, 65, 66, 927, 26, 67}, "ABC", "UTF8"},
        {"charset inside numeric, digits go on", {902, 1, 105, 927, 26, 1, 106}, "005006", "UTF8"},
        {"general purpose takes two arguments", {926, 1, 2, 1}, "AB", "UTF-8"},
        {"user defined takes one argument", {925, 5, 1}, "AB", "UTF-8"},
        {"general purpose inside text", {1, 926, 899, 899, 2}, "ABAC", "UTF-8"},
        {"the later charset wins", {927, 3, 1, 927, 26, 2}, "ABAC", "UTF8"},
    };
    for (const Case& c : cases) {
        // Wrapped here as decodeData does it, because Decoded has no field for the charset.
        std::vector<int> codewords{static_cast<int>(c.data.size()) + 1};
        codewords.insert(codewords.end(), c.data.begin(), c.data.end());
        codewords.insert(codewords.end(), {1, 1});
        DecodedBitStreamParser parser;
        ErrorHandler err;
        Ref<DecoderResult> result = parser.decode(arrayOf(codewords), err);
        ASSERT_TRUE(result && !err.failed()) << c.name << ": " << err.getErrorMessage();
        EXPECT_EQ(result->getText()->getText(), c.text) << c.name;
        EXPECT_EQ(result->getCharset(), c.charset) << c.name;
    }
    // A designator without its arguments, or naming no known set, fails
    // rather than read its neighbours as its arguments.
    for (const std::vector<int>& bad :
         {std::vector<int>{1, 927}, std::vector<int>{926, 1}, std::vector<int>{927, 14, 1},
          std::vector<int>{927, 900, 1}, std::vector<int>{pair(27, 0), 927}}) {
        // In {1, 927} the next codeword is a check codeword of value 1, and in {927, 900, 1} it is
        // a mode latch; neither may serve as the argument. Set 14 has its argument but names no
        // known character set.
        const Decoded d = decodeData(bad);
        EXPECT_FALSE(d.ok) << bad.size();
    }
}

// Fifteen codewords are the largest numeric group. A 1 followed by 44 digits is below 2 * 10^44,
// and 900^15 is about 2.06 * 10^44, so 44 digits fit whatever they are.
TEST(PDF417BitStreamTest, FifteenNumericCodewordsThenText) {
    // 10^44 in base 900: the fifteen codewords of a 1 followed by 44 zeros.
    std::vector<int> data{902, 437, 111, 716, 132, 444, 118, 179, 92, 496, 847, 486, 144, 523, 411, 100};
    data.push_back(900);
    data.push_back(1);
    const Decoded d = decodeData(data);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text, std::string(44, '0') + "AB");
}

TEST(PDF417BitStreamTest, FailuresAndShortArrays) {
    struct Case {
        const char* name;
        std::vector<int> codewords;
        const char* error;
    };
    // The descriptor may disagree with the array here. {3, 1, 2} ends exactly where its descriptor
    // says and still fails: the parser needs a codeword behind the data, which a symbol's check
    // codewords provide. In the first case the descriptor 3 admits only 902 and 5, and the number
    // 5 does not start with 1.
    const Case cases[] = {
        {"group without its leading 1", {3, 902, 5, 0, 0},
         "DecodedBitStreamParser::decodeBase900toBase10: String does not begin with 1"},
        {"mode read past the array", {3, 1, 2}, "error"},
        {"descriptor beyond the array", {40, 1, 2}, "error"},
        {"descriptor beyond the array in bytes", {40, 901, 2, 3}, "error"},
        {"descriptor beyond the array in numbers", {40, 902, 2, 3}, "error"},
    };
    for (const Case& c : cases) {
        const Decoded d = decodeArray(c.codewords);
        EXPECT_FALSE(d.ok) << c.name;
        EXPECT_EQ(d.error, c.error) << c.name;
    }
    // Arrays too short to hold a mode give an empty text, reading nothing.
    for (const std::vector<int>& tiny : {std::vector<int>{}, std::vector<int>{1}, std::vector<int>{0, 5}}) {
        const Decoded d = decodeArray(tiny);
        EXPECT_TRUE(d.ok) << tiny.size();
        EXPECT_EQ(d.text, "");
    }
    DecodedBitStreamParser parser;
    ErrorHandler err;
    // Sixteen codewords are one more than a group may hold, so the conversion refuses them.
    EXPECT_FALSE(parser.decodeBase900toBase10(arrayOf(std::vector<int>(16, 1)), 16, err));
    EXPECT_EQ(err.getErrorCode(), -1);
}

// Bytes and digit strings compacted by an encoder written in Python from the
// compaction rules (901 or 924 groups of six bytes as five base-900
// codewords; groups of up to 44 digits behind a leading 1), decoded back.
TEST(PDF417BitStreamTest, CompactedBytesAndDigitsFromPython) {
    // The fixed seed gives the same payloads on every platform: the standard fixes the output of
    // mt19937, though not that of the distributions, which are avoided here.
    std::mt19937 rng(417);
    std::vector<std::string> payloads;
    std::ostringstream input;
    // Lengths 6, 12, 18 and 30 are whole groups and go behind 924, the others behind 901. Eleven
    // is a delicate one: a group of five codewords, then five single bytes that must not be read
    // as a second group.
    for (int length : {1, 2, 5, 6, 7, 11, 12, 13, 18, 30, 31, 100}) {
        std::string b;
        for (int i = 0; i < length; i++) {
            b.push_back(static_cast<char>(rng() & 0xFF));
        }
        payloads.push_back(b);
        input << "B ";
        for (unsigned char ch : b) {
            // Each half byte is printed by itself, since std::hex alone would write 5 for 0x05 and
            // lose a digit.
            input << std::hex << static_cast<int>(ch / 16) << static_cast<int>(ch % 16) << std::dec;
        }
        input << '\n';
    }
    for (int length : {1, 13, 44, 45, 88, 100, 1000}) {
        for (bool leadingZeros : {false, true}) {
            std::string digits;
            for (int i = 0; i < length; i++) {
                digits.push_back(static_cast<char>('0' + rng() % 10));
            }
            if (leadingZeros) {
                // Leading zeros survive only through the 1 in front of each group. A one-digit
                // payload gets a single zero.
                digits.replace(0, std::min(length, 3), std::string(static_cast<size_t>(std::min(length, 3)), '0'));
            }
            payloads.push_back(digits);
            input << "N " << digits << '\n';
        }
    }
    const testing::ToolRun run = testing::runTool(
        {"/usr/bin/python3", "-c",
         "import sys\n"
         "def base900(v, n):\n"
         "    out = []\n"
         "    for _ in range(n): v, r = divmod(v, 900); out.append(r)\n"
         "    return out[::-1]\n"
         "def digits900(v):\n"
         "    out = []\n"
         "    while v: v, r = divmod(v, 900); out.append(r)\n"
         "    return out[::-1]\n"
         "for line in sys.stdin:\n"
         "    kind, payload = line.split()\n"
         "    if kind == 'B':\n"
         "        b = bytes.fromhex(payload)\n"
         "        cw = [924 if len(b) % 6 == 0 else 901]\n"
         "        full = len(b) // 6 * 6\n"
         "        for i in range(0, full, 6): cw += base900(int.from_bytes(b[i:i + 6], 'big'), 5)\n"
         "        cw += list(b[full:])\n"
         "    else:\n"
         "        cw = [902]\n"
         "        for i in range(0, len(payload), 44): cw += digits900(int('1' + payload[i:i + 44]))\n"
         "    print(' '.join(map(str, cw)))\n"},
        input.str());
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    size_t n = 0;
    std::vector<int> all;
    std::string allText;
    while (std::getline(lines, line)) {
        ASSERT_LT(n, payloads.size());
        std::vector<int> data;
        std::istringstream words(line);
        int w = 0;
        while (words >> w) {
            data.push_back(w);
        }
        const Decoded d = decodeData(data);
        EXPECT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.text, payloads[n]) << "payload " << n << " codewords " << line;
        // A payload that does not fit is left out of the codewords and the text alike, so the two
        // stay in step. The first 1000 digits bring the total to 770; the second would add 342 and
        // is skipped.
        if (data.size() + all.size() < 900) {
            all.insert(all.end(), data.begin(), data.end());
            allText += payloads[n];
        }
        n++;
    }
    EXPECT_EQ(n, payloads.size());
    // The same segments one after the other in one symbol.
    const Decoded d = decodeData(all);
    EXPECT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.text, allText);
}

}  // namespace
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

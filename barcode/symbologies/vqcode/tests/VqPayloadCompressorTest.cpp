// The digit packing that turns alphanumeric text into URL text, checked
// against the Python reference in the test encoder.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/symbologies/vqcode/PayloadCompressor.h"
#include "barcode/testing/DiagnosticCapture.h"
#include "barcode/testing/ReferenceSymbols.h"
#include "barcode/testing/VqEncoder.h"

namespace bcode {
namespace vqcode {
namespace {

// Checks PayloadCompressor against fixed byte strings and against a Python encoder run as a child
// process. Texts are read as numbers in base 45 or 82 and packed into bytes, with a count of the
// leading zero digits in front. The random test collects its cases first, sends them through one
// Python run, then compares packing, expansion and the way back by index. The remaining tests pin
// the return codes and the limit on leading zeros.
const std::string kAlnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
// A character's position is its digit value, so the order matters: lower case comes before upper,
// making 'a' 10 and 'A' 36.
const std::string kUrl = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ!#$&'()*+,/:;=?@-._~";

// Upper case with two digits a byte, to match the script's packed.hex().upper().
std::string hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One Python run over many texts: for each line "<base> <text>" it prints the
// packed bytes in hex, and for base 45 also the expansion.
std::vector<std::string> pythonReference(const std::vector<std::pair<int, std::string>>& cases) {
    std::string input;
    for (const auto& [base, text] : cases) {
        // The text travels as hex because the base 45 alphabet contains a space, which the script
        // splits on. An empty text leaves nothing after the space and still yields one output
        // line.
        input += std::to_string(base) + " " + hex(std::vector<uint8_t>(text.begin(), text.end())) + "\n";
    }
    const std::string encoderDir = bcode::testing::vqEncoderPath().substr(0, bcode::testing::vqEncoderPath().rfind('/'));
    const std::string script =
        "import sys\n"
        "sys.path.insert(0, sys.argv[1])\n"
        "import vqcode_encode as e\n"
        "for line in sys.stdin:\n"
        "    base, h = line.split(' ')\n"
        "    text = bytes.fromhex(h.strip()).decode('latin-1')\n"
        "    alphabet = e.ALNUM if base == '45' else e.URL82\n"
        "    packed = e.pack_digits(int(base), alphabet, text)\n"
        "    out = packed.hex().upper()\n"
        "    if base == '45':\n"
        "        out += ' ' + e.expand_alphanumeric(text)\n"
        "    print(out)\n";
    const bcode::testing::ToolRun run =
        bcode::testing::runTool({"/usr/bin/python3", "-c", script, encoderDir}, input);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and this function returns a
    // vector. The caller's size check stops the test if lines are missing.
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(VqPayloadCompressor, WorkedExamples) {
    PayloadCompressor c;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(c.encode(45, "ABC", bytes), 0);
    EXPECT_EQ(hex(bytes), "0039CD");
    std::string text;
    ASSERT_EQ(c.decode(82, bytes, text), 0);
    EXPECT_EQ(text, "2gB");

    ASSERT_EQ(c.encode(45, "000A", bytes), 0);
    // Three leading zeros give the count byte 03, then the value 10 gives 0A. Digit 10 is 'a' in
    // base 82, hence "000a" below.
    EXPECT_EQ(hex(bytes), "030A");
    EXPECT_EQ(c.expandAlphanumeric("000A"), "000a");

    ASSERT_EQ(c.encode(45, "", bytes), 0);
    // The count byte is present even when there are no digits.
    EXPECT_EQ(hex(bytes), "00");
    EXPECT_EQ(c.expandAlphanumeric(""), "");
    EXPECT_EQ(c.expandAlphanumeric("ABC"), "2gB");
}

TEST(VqPayloadCompressor, RandomTextsMatchThePythonReferenceAndRoundTrip) {
    // A fixed seed, with plain remainders instead of library distributions, repeats the same texts
    // on each run.
    std::mt19937 rng(2024);
    std::vector<std::pair<int, std::string>> cases;
    for (int base : {45, 82}) {
        const std::string& alphabet = base == 45 ? kAlnum : kUrl;
        for (int n = 0; n < 60; ++n) {
            std::string text;
            const int length = static_cast<int>(rng() % 70);
            // Every fifth text gets 0 to 3 extra zeros, because a random text seldom starts with
            // one.
            const int zeros = n % 5 == 0 ? static_cast<int>(rng() % 4) : 0;
            text.append(static_cast<size_t>(zeros), '0');
            for (int i = 0; i < length; ++i) {
                text += alphabet[rng() % alphabet.size()];
            }
            cases.emplace_back(base, text);
        }
    }
    const std::vector<std::string> reference = pythonReference(cases);
    ASSERT_EQ(reference.size(), cases.size());
    PayloadCompressor c;
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [base, text] = cases[i];
        std::vector<uint8_t> bytes;
        ASSERT_EQ(c.encode(base, text, bytes), 0) << text;
        std::string expected = reference[i];
        if (base == 45) {
            // Neither the hex nor the base 82 alphabet has a space, so the first one separates the
            // two fields.
            const size_t space = expected.find(' ');
            EXPECT_EQ(c.expandAlphanumeric(text), expected.substr(space + 1)) << text;
            expected = expected.substr(0, space);
        }
        EXPECT_EQ(hex(bytes), expected) << base << " " << text;
        std::string back;
        ASSERT_EQ(c.decode(base, bytes, back), 0);
        EXPECT_EQ(back, text);
    }
}

// More than 255 leading zero digits cannot be counted in the first byte: the
// expansion fails to the diagnostic sink (never to standard output).
TEST(VqPayloadCompressor, TooManyLeadingZerosAreAnError) {
    PayloadCompressor c;
    std::vector<uint8_t> bytes;
    EXPECT_EQ(c.encode(45, std::string(256, '0'), bytes), -2);
    EXPECT_EQ(c.expandAlphanumeric(std::string(255, '0')), std::string(255, '0'));

    bcode::testing::DiagnosticCapture capture;
    ::testing::internal::CaptureStdout();
    // The empty result is also what an empty text gives, so only the diagnostic line tells this
    // failure apart.
    EXPECT_EQ(c.expandAlphanumeric(std::string(256, '0')), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"compress.encode err! ret = -2"}));
}

TEST(VqPayloadCompressor, AlphabetsAndTheirErrors) {
    PayloadCompressor c;
    EXPECT_EQ(c.registerAlphabet(45, kAlnum.substr(0, 44)), -1);
    // The length fits the base, but 'a' stands for two digits.
    EXPECT_EQ(c.registerAlphabet(3, "aba"), -2);
    EXPECT_EQ(c.registerAlphabet(300, ""), -1);
    std::vector<uint8_t> bytes;
    std::string text;
    EXPECT_EQ(c.encode(16, "AB", bytes), 1);  // no alphabet of base 16
    EXPECT_EQ(c.decode(16, {0, 1}, text), 1);
    // The result is -1 and not 1: base 45 still has an alphabet after the refused registration
    // above.
    EXPECT_EQ(c.encode(45, "abc", bytes), -1);  // lower case is not alphanumeric
    ASSERT_EQ(c.registerAlphabet(16, "0123456789abcdef"), 0);
    ASSERT_EQ(c.encode(16, "00ff", bytes), 0);
    // Two leading zeros, then 15 * 16 + 15 = 255.
    EXPECT_EQ(hex(bytes), "02FF");
    EXPECT_TRUE(c.isAllInAlphabet(""));
    EXPECT_TRUE(c.isAllInAlphabet("HTTP://A.B/C $%*+-"));
    EXPECT_FALSE(c.isAllInAlphabet("http"));
}

}  // namespace
}  // namespace vqcode
}  // namespace bcode

/*
 * Checks the big integer classes against Python's integers, against fixed values and against their
 * error messages. The main test generates operands as lists of 16-bit chunks, sends them as hex to
 * one Python run, and then builds the same operands with the classes' own arithmetic. Python's
 * answers come back as one flat list of tokens, so the checks must consume them in exactly the
 * order the script emits them. The other tests cover powers of 900, signs, shared operands,
 * division by zero and misuse.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/core/bigint/BigInteger.h"
#include "barcode/core/bigint/BigIntegerUtils.h"
#include "barcode/core/bigint/BigUnsigned.h"
#include "barcode/core/bigint/BigUnsignedInABase.h"
#include "barcode/core/common/Array.h"
#include "barcode/core/common/ArrayRef.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace {

// Splits the script's output at whitespace. A failed run is recorded but does not stop the test,
// and whatever was printed is still returned, so callers have to cope with too few tokens.
std::vector<std::string> runPython(const std::string& script, const std::string& input = std::string()) {
    const bcode::testing::ToolRun run = bcode::testing::runTool({"/usr/bin/python3", "-c", script}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> tokens;
    std::istringstream in(run.out);
    std::string t;
    while (in >> t) {
        tokens.push_back(t);
    }
    return tokens;
}

// The message a call throws, or "" when it throws nothing.
template <typename F>
std::string thrownBy(F f) {
    // Only message pointers are caught; an exception of another type goes on to the test
    // framework.
    try {
        f();
    } catch (const char* message) {
        return message;
    }
    return std::string();
}

// Built with the class's own multiply and add (Horner over 16-bit chunks,
// most significant first), so every random value exercises both.
BigUnsigned fromChunks(const std::vector<unsigned>& chunks) {
    // No chunks give zero. For {1, 2} the steps are 0 * 65536 + 1 = 1, then 1 * 65536 + 2 = 65538.
    // The target is also an operand in both calls, so shared storage is exercised on each round.
    BigUnsigned x;
    const BigUnsigned radix(65536u);
    for (unsigned c : chunks) {
        x.multiply(x, radix);
        x.add(x, BigUnsigned(c));
    }
    return x;
}

BigInteger signedFromChunks(const std::vector<unsigned>& chunks, int sign) {
    BigInteger x;
    const BigInteger radix(65536);
    for (unsigned c : chunks) {
        x.multiply(x, radix);
        x.add(x, BigInteger(static_cast<int>(c)));
    }
    // The sign goes on last, so the value is built up from non-negative steps; a zero stays zero
    // under either sign.
    x.multiply(x, BigInteger(sign));
    return x;
}

std::string decimal(const BigUnsigned& x) {
    return BigUnsignedInABase(x, 10).toString();
}

std::string hexOf(const std::vector<unsigned>& chunks) {
    std::ostringstream out;
    // The extra 0 keeps the text a valid number when there are no chunks. Each chunk is padded to
    // four digits to hold its place: {1, 2} becomes 0x000010002, which is 65538.
    out << "0x0" << std::hex;
    for (unsigned c : chunks) {
        // The width applies to one output only and has to be set again for each chunk.
        out.width(4);
        out.fill('0');
        out << c;
    }
    return out.str();
}

// Operands as 16-bit chunks, most significant first, with signs of 1 or -1 that only the signed
// checks use.
struct Case {
    std::vector<unsigned> a, b;
    int signA, signB;
};

// Random values of up to 600 bits (and some small and equal ones), with
// their sums, products, differences, quotients and texts in every base up
// to 36 as Python's own integers give them.
TEST(BigIntegerTest, ArithmeticAndTextAgreeWithPythonIntegers) {
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937 rng(900);
    std::uniform_int_distribution<unsigned> chunk(0, 0xFFFF);
    std::uniform_int_distribution<int> length(0, 37);  // 37 chunks = 592 bits
    std::vector<Case> cases;
    std::ostringstream input;
    for (int n = 0; n < 200; n++) {
        Case c;
        // The first ten cases keep a to at most two chunks, including none at all, which is zero.
        // Every ninth case gives both operands the same number of chunks, so comparison often has
        // to look at the blocks themselves.
        const int la = n < 10 ? n % 3 : length(rng);
        const int lb = n % 9 == 0 ? la : length(rng);
        for (int i = 0; i < la; i++) {
            // Every thirteenth case is all ones, which drives carries through long runs of blocks.
            c.a.push_back(n % 13 == 0 ? 0xFFFF : chunk(rng));
        }
        for (int i = 0; i < lb; i++) {
            c.b.push_back(n % 13 == 0 ? 0xFFFF : chunk(rng));
        }
        // Equal operands must compare as 0 and differ by zero. In case 17 the signs are opposite
        // as well, so the signed sum has to be exactly zero.
        if (n % 17 == 0) {
            c.b = c.a;
        }
        c.signA = n % 4 == 1 ? -1 : 1;
        c.signB = n % 3 == 1 ? -1 : 1;
        cases.push_back(c);
        input << hexOf(c.a) << ' ' << hexOf(c.b) << ' ' << c.signA << ' ' << c.signB << '\n';
    }
    // For each input line the script emits sum, product, signed sum, signed product, comparison,
    // difference or the word throws, quotient, remainder, the texts in bases 2 to 36, and last the
    // count and digits in base 65535. Python raises an error on division by zero, so that case is
    // written out as quotient 0 and remainder a, the result the class defines.
    const std::vector<std::string> ref = runPython(
        "import sys\n"
        "def text(x, base):\n"
        "    s = ''\n"
        "    while x:\n"
        "        x, d = divmod(x, base)\n"
        "        s = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ'[d] + s\n"
        "    return s or '0'\n"
        "out = []\n"
        "for line in sys.stdin:\n"
        "    ha, hb, sa, sb = line.split()\n"
        "    a, b = int(ha, 16), int(hb, 16)\n"
        "    A, B = a * int(sa), b * int(sb)\n"
        "    out += [str(a + b), str(a * b), str(A + B), str(A * B)]\n"
        "    out += [str((a > b) - (a < b)), str(a - b) if a >= b else 'throws']\n"
        "    out += [str(a // b), str(a % b)] if b else ['0', str(a)]\n"
        "    out += [text(a, base) for base in range(2, 37)]\n"
        "    d = []\n"
        "    while a:\n"
        "        a, r = divmod(a, 65535); d.append(r)\n"
        "    out += [str(len(d))] + [str(x) for x in d]\n"
        "print('\\n'.join(out))\n",
        input.str());
    size_t k = 0;
    // Reading past the end yields a placeholder that matches no result, so short output fails the
    // checks instead of indexing out of range.
    auto next = [&]() { return k < ref.size() ? ref[k++] : std::string("<missing>"); };
    for (size_t n = 0; n < cases.size(); n++) {
        SCOPED_TRACE("case " + std::to_string(n));
        const Case& c = cases[n];
        const BigUnsigned a = fromChunks(c.a);
        const BigUnsigned b = fromChunks(c.b);
        BigUnsigned r;
        r.add(a, b);
        EXPECT_EQ(decimal(r), next());
        r.multiply(a, b);
        EXPECT_EQ(decimal(r), next());
        const BigInteger sa = signedFromChunks(c.a, c.signA);
        const BigInteger sb = signedFromChunks(c.b, c.signB);
        BigInteger s;
        s.add(sa, sb);
        EXPECT_EQ(bigIntegerToString(s), next());
        // The sign and the magnitude must agree on zero, whichever path add took.
        EXPECT_EQ(s.isZero(), s.getMagnitude().isZero());
        s.multiply(sa, sb);
        EXPECT_EQ(bigIntegerToString(s), next());
        EXPECT_EQ(std::to_string(a.compareTo(b)), next());
        // Taken before the branch, so the token is consumed whether or not the subtraction throws.
        const std::string expectedDifference = next();
        const std::string thrown = thrownBy([&] { r.subtract(a, b); });
        if (expectedDifference == "throws") {
            EXPECT_EQ(thrown, "BigUnsigned::subtract: Negative result in unsigned calculation");
        } else {
            EXPECT_EQ(thrown, "");
            EXPECT_EQ(decimal(r), expectedDifference);
        }
        BigUnsigned remainder(a);
        // Starts at 7 so that a quotient left unwritten would show, above all where the expected
        // one is 0.
        BigUnsigned quotient(7u);
        remainder.divideWithRemainder(b, quotient);
        EXPECT_EQ(decimal(quotient), next());
        EXPECT_EQ(decimal(remainder), next());
        for (unsigned short base = 2; base <= 36; base++) {
            EXPECT_EQ(BigUnsignedInABase(a, base).toString(), next()) << "base " << base;
        }
        // The largest base that fits a 16-bit Base. Its digits are compared least significant
        // first, the order in which the script appends them.
        const BigUnsignedInABase wide(a, 65535);
        EXPECT_EQ(std::to_string(wide.getLength()), next());
        for (BigUnsignedInABase::Index i = 0; i < wide.getLength(); i++) {
            EXPECT_EQ(std::to_string(wide.getDigit(i)), next()) << "digit " << i;
        }
        // A wrong digit count would shift every later token, so the first failing case ends the
        // loop.
        if (HasFailure()) {
            break;
        }
    }
    // Tokens left over mean that the script and the checks no longer agree on the order or number
    // of results.
    EXPECT_EQ(k, ref.size());
}

// The numeric compaction's table of powers of 900, up to 900^15.
TEST(BigIntegerTest, PowersOfNineHundredAsDecimalText) {
    const std::vector<std::string> ref =
        runPython("print('\\n'.join(str(900 ** i) for i in range(16)))\n");
    // Fatal, because the loop below indexes all 16 entries.
    ASSERT_EQ(ref.size(), 16u);
    bcode::ArrayRef<BigInteger> powers(new bcode::Array<BigInteger>(16));
    powers[0] = BigInteger(1);
    const BigInteger nineHundred(900);
    // Each power is written directly into its array element from the one before, the way a table
    // is filled. The last needs 148 bits, so five blocks.
    for (int i = 1; i < 16; i++) {
        powers[i].multiply(powers[i - 1], nineHundred);
    }
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(bigIntegerToString(powers[i]), ref[static_cast<size_t>(i)]) << "900^" << i;
    }
    // 900^15 is 3^30 * 10^30; the literal holds even if the reference run were wrong.
    EXPECT_EQ(bigIntegerToString(powers[15]), "205891132094649000000000000000000000000000000");
}

// Covers the edges of the int range, results that cancel to zero, and calls where one object is
// both operand and target.
TEST(BigIntegerTest, SmallValuesSignsAndAliasing) {
    EXPECT_EQ(bigIntegerToString(BigInteger()), "0");
    EXPECT_EQ(bigIntegerToString(BigInteger(0)), "0");
    EXPECT_EQ(bigIntegerToString(BigInteger(-17)), "-17");
    EXPECT_EQ(bigIntegerToString(BigInteger(INT_MIN)), "-2147483648");
    EXPECT_EQ(bigIntegerToString(BigInteger(INT_MAX)), "2147483647");
    EXPECT_EQ(BigInteger(-5).getSign(), BigInteger::negative);
    EXPECT_EQ(BigInteger(0).getSign(), BigInteger::zero);

    BigInteger x(5);
    BigInteger minusFive(-5);
    // Equal magnitudes with opposite signs must reset the sign too, not just empty the magnitude.
    x.add(x, minusFive);
    EXPECT_EQ(x.getSign(), BigInteger::zero);
    EXPECT_TRUE(x.getMagnitude().isZero());

    BigUnsigned u(0xFFFFFFFFu);
    // Target and both operands are one object. Doubling needs a second block, and squaring
    // 8589934590 gives a 66-bit value in three.
    u.add(u, u);
    EXPECT_EQ(decimal(u), "8589934590");
    u.multiply(u, u);
    EXPECT_EQ(decimal(u), "73786976260478468100");
    EXPECT_EQ(BigUnsigned(0).getLength(), 0u);
    EXPECT_EQ(BigUnsigned(0).getCapacity(), 0u);
    EXPECT_EQ(BigUnsigned(static_cast<unsigned short>(65535)).toUnsignedShort(), 65535);
    EXPECT_EQ(BigUnsigned().toUnsignedShort(), 0);

    // Copies are deep and hold exactly what is in use.
    BigUnsigned big = u;
    EXPECT_EQ(big.getCapacity(), big.getLength());
    big.add(big, BigUnsigned(1));
    EXPECT_EQ(decimal(u), "73786976260478468100");

    // Division by zero is no error: quotient 0, dividend kept.
    BigUnsigned dividend(1234567u);
    // A nonzero start proves that the division really writes the 0.
    BigUnsigned q(9u);
    dividend.divideWithRemainder(BigUnsigned(), q);
    EXPECT_TRUE(q.isZero());
    EXPECT_EQ(decimal(dividend), "1234567");
    // The divisor may be the quotient's variable.
    BigUnsigned r(100u);
    BigUnsigned d(7u);
    // 100 = 14 * 7 + 2, which comes out right only if the divisor 7 is kept aside while d receives
    // the quotient.
    r.divideWithRemainder(d, d);
    EXPECT_EQ(decimal(r), "2");
    EXPECT_EQ(decimal(d), "14");
}

TEST(BigIntegerTest, MisuseThrowsItsMessage) {
    // Starts at 42 so that the zero found after the failed subtraction is known to come from that
    // call.
    BigUnsigned target(42u);
    BigUnsigned self(10u);
    // The calls run while this table is being filled, in the order listed, so target has already
    // been through its failed subtraction when the checks below begin. Both subtractions use
    // operands of one block each, so the error comes from the last borrow and not from the length
    // test.
    const std::pair<std::string, std::string> cases[] = {
        {thrownBy([] { BigUnsigned x(-1); }),
         "BigUnsigned constructor: Cannot construct a BigUnsigned from a negative number"},
        {thrownBy([] { BigUnsigned x(INT_MIN); }),
         "BigUnsigned constructor: Cannot construct a BigUnsigned from a negative number"},
        {thrownBy([] { BigUnsigned().subtract(BigUnsigned(1u), BigUnsigned(0x10000u)); }),
         "BigUnsigned::subtract: Negative result in unsigned calculation"},
        {thrownBy([&] { target.subtract(BigUnsigned(5u), BigUnsigned(6u)); }),
         "BigUnsigned::subtract: Negative result in unsigned calculation"},
        {thrownBy([&] { self.divideWithRemainder(BigUnsigned(3u), self); }),
         "BigUnsigned::divideWithRemainder: Cannot write quotient and remainder into the same variable"},
        {thrownBy([] { (void)BigUnsigned(65536u).toUnsignedShort(); }),
         "BigUnsigned::to<Primitive>: Value is too big to fit in the requested type"},
        {thrownBy([] { BigUnsignedInABase(BigUnsigned(5u), 1); }),
         "BigUnsignedInABase(BigUnsigned, Base): The base must be at least 2"},
        {thrownBy([] { BigUnsignedInABase(BigUnsigned(5u), 0); }),
         "BigUnsignedInABase(BigUnsigned, Base): The base must be at least 2"},
        {thrownBy([] { (void)BigUnsignedInABase(BigUnsigned(5u), 37).toString(); }),
         "BigUnsignedInABase ==> std::string: The default string conversion routines use the symbol set 0-9, A-Z "
         "and therefore support only up to base 36.  You tried a conversion with a base over 36; write your own "
         "string conversion routine."},
    };
    // A call that threw nothing gives an empty text, which matches none of the expected messages
    // and so fails as well.
    for (const auto& [thrown, expected] : cases) {
        EXPECT_EQ(thrown, expected);
    }
    // A borrow that runs past the end leaves the target at zero.
    EXPECT_TRUE(target.isZero());
    // Base 37 still holds digits; only the text is refused.
    EXPECT_EQ(BigUnsignedInABase(BigUnsigned(40u), 37).getDigit(1), 1);
}

}  // namespace

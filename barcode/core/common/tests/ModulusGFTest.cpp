/*
 * Checks arithmetic modulo 929, and polynomials with coefficients in that field, against results
 * Python computes on plain integers. The two large comparisons run a script that prints one flat
 * stream of integers, which a cursor k then consumes, so the C++ loops must read in exactly the
 * order the script writes. The remaining tests pin the edges: zero arguments, negative degrees,
 * leading zeros, empty coefficient lists and operands from different fields. Errors are reported
 * through an ErrorHandler passed to the call, so tests check its code and message along with the
 * returned value.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "barcode/core/common/ModulusGF.h"
#include "barcode/core/common/ModulusPoly.h"
#include "barcode/testing/IntArrays.h"
#include "barcode/testing/ReferenceSymbols.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {
namespace {

using bcode::testing::arrayOf;
using bcode::testing::valuesOf;

// 929 is prime, so every non-zero element has an inverse, and the powers of 3 run through all 928
// of them. The Python scripts spell the modulus out as a literal, so it has to be changed there
// too.
constexpr int kModulus = 929;

// Returns the integers the script printed, stopping at the first token that is not one. A failed
// run is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value. The
// result may then be short, so callers compare its size before or while indexing it.
std::vector<int> runGfPython(const std::string& script, const std::string& input = std::string()) {
    const testing::ToolRun run = testing::runTool({"/usr/bin/python3", "-c", script}, input);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int> values;
    std::istringstream in(run.out);
    int v = 0;
    while (in >> v) {
        values.push_back(v);
    }
    return values;
}

// Uses a handler of its own, so a construction error is reported here and does not leak into the
// handler the calling test checks later.
Ref<ModulusPoly> gfPoly(ModulusGF& field, const std::vector<int>& values) {
    ErrorHandler err;
    Ref<ModulusPoly> p(new ModulusPoly(field, arrayOf(values), err));
    EXPECT_EQ(err.getErrorCode(), 0);
    return p;
}

TEST(ModulusGFTest, TablesAgreeWithPythonIntegers) {
    ErrorHandler err;
    ModulusGF field(kModulus, 3, err);
    ASSERT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(field.getSize(), kModulus);

    // Python's own modular power and Fermat inverse share nothing with the
    // tables; the product table is every pair.
    const std::vector<int> ref = runGfPython(
        "m = 929\n"
        "exp = [pow(3, i, m) for i in range(m)]\n"
        "log = {exp[i]: i for i in range(m - 1)}\n"
        "out = exp + [log[a] for a in range(1, m)] + [pow(a, m - 2, m) for a in range(1, m)]\n"
        "out += [a * b % m for a in range(m) for b in range(m)]\n"
        "print(' '.join(map(str, out)))\n");
    // 929 powers, 928 logarithms, 928 inverses and 929 * 929 products make 865826 numbers.
    // Checking the total first keeps ref[k++] within bounds in the loops below.
    ASSERT_EQ(ref.size(), static_cast<size_t>(kModulus + 2 * (kModulus - 1) + kModulus * kModulus));
    size_t k = 0;
    // Runs one step past the last distinct power: exponent 928 wraps round to 1, the same as
    // exponent 0.
    for (int i = 0; i < kModulus; i++) {
        ASSERT_EQ(field.exp(i), ref[k++]) << "exp " << i;
    }
    // Starts at 1 because zero has no logarithm. The script builds its table from exponents 0 to
    // 927 only, so the logarithm of 1 is 0 and not 928.
    for (int a = 1; a < kModulus; a++) {
        ASSERT_EQ(field.log(a, err), ref[k++]) << "log " << a;
    }
    for (int a = 1; a < kModulus; a++) {
        ASSERT_EQ(field.inverse(a, err), ref[k++]) << "inverse " << a;
    }
    for (int a = 0; a < kModulus; a++) {
        for (int b = 0; b < kModulus; b++) {
            // ASSERT ends the test at the first wrong pair; with EXPECT a broken table could print
            // hundreds of thousands of failures.
            ASSERT_EQ(field.multiply(a, b), ref[k++]) << a << " * " << b;
            ASSERT_EQ(field.add(a, b), (a + b) % kModulus);
            // The C++ remainder takes the sign of the dividend, so 0 - 1 gives -1. Adding the
            // modulus and reducing again turns that into 928.
            ASSERT_EQ(field.subtract(a, b), ((a - b) % kModulus + kModulus) % kModulus);
        }
    }
    // One handler served every log and inverse call above, so this single check covers them all.
    EXPECT_EQ(err.getErrorCode(), 0);
    EXPECT_EQ(field.exp(928), 1);
    EXPECT_EQ(field.add(928, 1), 0);
    EXPECT_EQ(field.subtract(0, 1), 928);
}

TEST(ModulusGFTest, ZeroAndNegativeDegreeReportIllegalArgument) {
    // Building the field gets a separate handler, and so does each failing call below, so that no
    // error can be mistaken for another's.
    ErrorHandler sink;
    ModulusGF field(kModulus, 3, sink);
    ErrorHandler logErr;
    const int logOfZero = field.log(0, logErr);
    ErrorHandler inverseErr;
    const int inverseOfZero = field.inverse(0, inverseErr);
    ErrorHandler monomialErr;
    const Ref<ModulusPoly> monomial = field.buildMonomial(-1, 5, monomialErr);

    // -1 lies outside the field's range 0..928, so it cannot be confused with a real logarithm or
    // inverse.
    EXPECT_EQ(logOfZero, -1);
    EXPECT_EQ(inverseOfZero, -1);
    EXPECT_FALSE(monomial);
    // Holds pointers to the handlers, so the loop examines the very objects the calls wrote to.
    const std::pair<const ErrorHandler*, const char*> cases[] = {
        {&logErr, "log of zero!"}, {&inverseErr, "inverse of zero!"}, {&monomialErr, "monomial: degree < 0!"}};
    for (const auto& [err, message] : cases) {
        EXPECT_EQ(err->getErrorCode(), -1) << message;
        EXPECT_EQ(err->getErrorMessage(), message);
    }
    // The handler keeps its own class; a typed one shows the failure kind.
    IllegalArgumentErrorHandler typed;
    field.log(0, typed);
    EXPECT_EQ(typed.getHandlerType(), IllegalArgumentErrorHandler::TYPE);

    // Failures leave the field as it was.
    ErrorHandler err;
    // 3 is the first power of the generator, so its inverse is the power 928 - 1 = 927. Its value
    // is 310, as 3 * 310 = 930 = 929 + 1.
    EXPECT_EQ(field.inverse(3, err), field.exp(927));
    EXPECT_EQ(field.multiply(3, field.inverse(3, err)), 1);
    EXPECT_EQ(err.getErrorCode(), 0);
}

TEST(ModulusGFTest, ConstantsAndMonomials) {
    ErrorHandler err;
    ModulusGF field(kModulus, 3, err);
    EXPECT_EQ(valuesOf(field.getZero()->getCoefficients()), std::vector<int>{0});
    EXPECT_TRUE(field.getZero()->isZero());
    EXPECT_EQ(valuesOf(field.getOne()->getCoefficients()), std::vector<int>{1});
    EXPECT_TRUE(field.getZero() == field.getZero());

    EXPECT_TRUE(field.buildMonomial(0, 0, err) == field.getZero());
    // A zero coefficient gives the zero polynomial whatever the degree, not a list of eight zeros.
    EXPECT_TRUE(field.buildMonomial(7, 0, err) == field.getZero());
    const Ref<ModulusPoly> m = field.buildMonomial(2, 5, err);
    ASSERT_TRUE(m);
    // Coefficients are stored highest degree first, so 5x^2 is {5, 0, 0}. getCoefficient() takes a
    // degree, not an array index: degree 2 yields the 5 stored at index 0.
    EXPECT_EQ(valuesOf(m->getCoefficients()), (std::vector<int>{5, 0, 0}));
    EXPECT_EQ(m->getDegree(), 2);
    EXPECT_EQ(m->getCoefficient(2), 5);
    EXPECT_EQ(m->getCoefficient(0), 0);
    EXPECT_EQ(err.getErrorCode(), 0);
}

TEST(ModulusPolyTest, ConstructionStripsLeadingZerosAndSharesOtherwise) {
    ErrorHandler err;
    ModulusGF field(kModulus, 3, err);
    struct Case {
        std::vector<int> in;
        std::vector<int> out;
        int degree;
    };
    // {0, 0, 5, 1} is 5x + 1, so two leading zeros go and the degree is 1. A list of zeros keeps
    // one of them, so the zero polynomial has degree 0 and is never empty. Zeros inside {4, 0, 0,
    // 9} must stay, as they hold the places of x^2 and x.
    const Case cases[] = {
        {{0, 0, 5, 1}, {5, 1}, 1},
        {{0, 0, 0}, {0}, 0},
        {{0}, {0}, 0},
        {{7}, {7}, 0},
        {{4, 0, 0, 9}, {4, 0, 0, 9}, 3},
    };
    for (const Case& c : cases) {
        const Ref<ModulusPoly> p = gfPoly(field, c.in);
        EXPECT_EQ(valuesOf(p->getCoefficients()), c.out);
        EXPECT_EQ(p->getDegree(), c.degree);
        EXPECT_EQ(p->isZero(), c.out == std::vector<int>{0});
    }

    ArrayRef<int> given = arrayOf({4, 0, 9});
    ModulusPoly shared(field, given, err);
    // Compares storage addresses: with no leading zero to strip, the polynomial uses the caller's
    // array itself. A later write to that array would therefore change the polynomial.
    EXPECT_EQ(shared.getCoefficients().array(), given.array());

    ErrorHandler emptyErr;
    ModulusPoly empty(field, ArrayRef<int>(0), emptyErr);
    EXPECT_EQ(emptyErr.getErrorCode(), -1);
    EXPECT_EQ(emptyErr.getErrorMessage(), "no coefficients!");
    // Unusable, but asking it things must not read outside its array.
    EXPECT_EQ(empty.evaluateAt(0), 0);
    EXPECT_EQ(empty.evaluateAt(5), 0);
    EXPECT_EQ(empty.getCoefficient(0), 0);
}

// Random polynomials, and their sums, differences, products, scalings,
// shifts and values, as Python computes them on plain integers.
TEST(ModulusPolyTest, ArithmeticAgreesWithPythonIntegers) {
    ErrorHandler err;
    ModulusGF field(kModulus, 3, err);
    // The fixed seed makes a failing case number name the same polynomials on the next run.
    std::mt19937 rng(929);
    std::uniform_int_distribution<int> element(0, kModulus - 1);
    std::uniform_int_distribution<int> length(1, 12);

    struct Case {
        std::vector<int> a, b;
        int scalar, shift, x;
    };
    std::vector<Case> cases;
    std::ostringstream input;
    // The script loops over a literal 300 as well. The two counts must agree, or it runs out of
    // input or leaves cases unread.
    for (int n = 0; n < 300; n++) {
        Case c;
        for (int i = length(rng); i > 0; i--) {
            c.a.push_back(element(rng));
        }
        for (int i = length(rng); i > 0; i--) {
            c.b.push_back(element(rng));
        }
        if (n % 7 == 0) {
            c.b = c.a;  // a - a must come out as the zero polynomial
        }
        // Forces a leading zero that construction has to strip. It comes after the copy into b, so
        // in cases 0, 77, 154 and 231, where both conditions hold, b keeps the old first
        // coefficient.
        if (n % 11 == 0) {
            c.a[0] = 0;
        }
        // Every fifth case uses 0 or 1 in place of a random scalar: n = 10 gives 0 and n = 15
        // gives 1. Random draws from 929 values would seldom hit these two special factors.
        c.scalar = n % 5 == 0 ? n % 2 : element(rng);
        c.shift = n % 6;
        // Forces evaluation at 0 and 1 in every third case. At 0 the result must be the constant
        // term; Python agrees because it takes 0 ** 0 as 1.
        c.x = n % 3 == 0 ? n % 2 : element(rng);
        cases.push_back(c);
        for (const std::vector<int>* v : {&c.a, &c.b}) {
            // The length goes before the coefficients so that the script knows where each
            // polynomial ends; it splits on white space and ignores the line breaks.
            input << v->size();
            for (int e : *v) {
                input << ' ' << e;
            }
            input << '\n';
        }
        input << c.scalar << ' ' << c.shift << ' ' << c.x << '\n';
    }
    // Each result goes out as its length then its coefficients, highest
    // degree first and without leading zeros ([0] for zero).
    const std::vector<int> ref = runGfPython(
        "import sys\n"
        "m = 929\n"
        "tok = iter(map(int, sys.stdin.read().split()))\n"
        "def rd():\n"
        "    n = next(tok)\n"
        "    return [next(tok) for _ in range(n)]\n"
        "def norm(p):\n"
        "    p = [c % m for c in p]\n"
        "    while len(p) > 1 and p[0] == 0: p = p[1:]\n"
        "    return p\n"
        "def add(a, b):\n"
        "    n = max(len(a), len(b))\n"
        "    a = [0] * (n - len(a)) + a; b = [0] * (n - len(b)) + b\n"
        "    return norm([x + y for x, y in zip(a, b)])\n"
        "def mul(a, b):\n"
        "    r = [0] * (len(a) + len(b) - 1)\n"
        "    for i, x in enumerate(a):\n"
        "        for j, y in enumerate(b): r[i + j] += x * y\n"
        "    return norm(r)\n"
        "out = []\n"
        "def emit(p): out.extend([len(p)] + p)\n"
        "for _ in range(300):\n"
        "    a = rd(); b = rd(); s, d, x = next(tok), next(tok), next(tok)\n"
        "    emit(add(a, b)); emit(add(a, [-c for c in b])); emit(mul(a, b))\n"
        "    emit(norm([c * s for c in a])); emit(norm([c * s for c in a] + [0] * d) if s else [0])\n"
        "    emit(norm([-c for c in a]))\n"
        "    out.append(sum(c * x ** (len(a) - 1 - i) for i, c in enumerate(a)) % m)\n"
        "print(' '.join(map(str, out)))\n",
        input.str());
    size_t k = 0;
    // Takes the next length and that many coefficients off the stream, moving k on for the caller.
    // An ASSERT that fails in here only leaves the lambda, so the case loop goes on afterwards.
    auto expectNext = [&](const Ref<ModulusPoly>& p, const char* what, int n) {
        ASSERT_TRUE(p) << what << " case " << n;
        ASSERT_LT(k, ref.size());
        const int len = ref[k++];
        const std::vector<int> expected(ref.begin() + static_cast<long>(k), ref.begin() + static_cast<long>(k + len));
        k += static_cast<size_t>(len);
        EXPECT_EQ(valuesOf(p->getCoefficients()), expected) << what << " case " << n;
    };
    for (int n = 0; n < static_cast<int>(cases.size()); n++) {
        const Case& c = cases[static_cast<size_t>(n)];
        Ref<ModulusPoly> a = gfPoly(field, c.a);
        Ref<ModulusPoly> b = gfPoly(field, c.b);
        // The order of these calls mirrors the script's: sum, difference, product, scaling,
        // monomial product, negation, then the value. Swapping two of them would compare against
        // the wrong result.
        expectNext(a->add(b, err), "add", n);
        expectNext(a->subtract(b, err), "subtract", n);
        expectNext(a->multiply(b, err), "multiply", n);
        expectNext(a->multiply(c.scalar, err), "scale", n);
        // The degree comes before the coefficient. With a scalar of 0 the script emits [0] and not
        // a row of shifted zeros.
        expectNext(a->multiplyByMonomial(c.shift, c.scalar, err), "monomial", n);
        expectNext(a->negative(err), "negative", n);
        ASSERT_LT(k, ref.size());
        EXPECT_EQ(a->evaluateAt(c.x), ref[k++]) << "evaluate case " << n << " at " << c.x;
        ASSERT_EQ(err.getErrorCode(), 0);
    }
    // The whole stream must be used up; numbers left over would mean that the script and the loop
    // disagree about the cases.
    EXPECT_EQ(k, ref.size());
}

TEST(ModulusPolyTest, MisuseReportsIllegalArgument) {
    ErrorHandler sink;
    ModulusGF field(kModulus, 3, sink);
    // Same modulus and generator as the first field, but a separate object. Operands count as
    // belonging together only when they share the field object, not merely its parameters.
    ModulusGF twin(kModulus, 3, sink);
    Ref<ModulusPoly> a = gfPoly(field, {1, 2, 3});
    Ref<ModulusPoly> b = gfPoly(twin, {1, 2, 3});
    using Op = Ref<ModulusPoly> (*)(Ref<ModulusPoly>&, Ref<ModulusPoly>&, ErrorHandler&);
    const std::pair<const char*, Op> ops[] = {
        {"add", [](Ref<ModulusPoly>& x, Ref<ModulusPoly>& y, ErrorHandler& e) { return x->add(y, e); }},
        {"subtract", [](Ref<ModulusPoly>& x, Ref<ModulusPoly>& y, ErrorHandler& e) { return x->subtract(y, e); }},
        {"multiply", [](Ref<ModulusPoly>& x, Ref<ModulusPoly>& y, ErrorHandler& e) { return x->multiply(y, e); }},
    };
    for (const auto& [name, op] : ops) {
        // A new handler for each operation, so an earlier failure cannot satisfy the checks for a
        // later one.
        ErrorHandler err;
        // Besides setting the error, a refused operation returns an empty Ref, which must not be
        // dereferenced.
        EXPECT_FALSE(op(a, b, err)) << name;
        EXPECT_EQ(err.getErrorCode(), -1) << name;
        EXPECT_EQ(err.getErrorMessage(), "ModulusPolys do not have same ModulusGF field") << name;
    }
    ErrorHandler err;
    EXPECT_FALSE(a->multiplyByMonomial(-1, 5, err));
    EXPECT_EQ(err.getErrorCode(), -1);
    EXPECT_EQ(err.getErrorMessage(), "negative degree!");
}

}  // namespace
}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

/*
 * Compares the table-driven field GenericGF and its polynomials GenericGFPoly with a reference
 * calculator set up from the same field description. Coefficients are listed from the highest
 * degree down, and elements are the integers 0 to 255. Fallible calls report through an
 * ErrorHandler passed in by the caller, so the tests check both the result and the handler. The
 * later tests cover zero, refused arguments and results that share an existing object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "barcode/core/common/GenericGF.h"
#include "barcode/core/common/GenericGFPoly.h"
#include "barcode/testing/GaloisFields.h"
#include "barcode/testing/IntArrays.h"
#include "barcode/testing/ReferenceReedSolomon.h"

namespace bcode {
namespace {

using bcode::testing::arrayOf;
using bcode::testing::valuesOf;

using bcode::testing::Gf256Field;
using bcode::testing::kDataMatrixField;
using bcode::testing::kQrField;
using bcode::testing::makeField;
using bcode::testing::referenceCode;

// Each field with alpha^8, its primitive polynomial without the x^8 term.
struct FieldCase {
    Gf256Field field;
    int alpha8;
};

// The primitive polynomial is zero at alpha, so alpha^8 equals its lower terms. 0x1D is binary
// 11101, which gives alpha^8 = alpha^4 + alpha^3 + alpha^2 + 1.
const FieldCase kFields[] = {
    {kQrField, 0x1D},
    {kDataMatrixField, 0x2D},
};

// Builds a polynomial from coefficients, highest degree first: {5, 1} is 5x + 1. A construction
// error is recorded as a test failure, but the polynomial is returned all the same.
Ref<GenericGFPoly> poly(GenericGF& field, std::vector<int> values) {
    ErrorHandler err;
    Ref<GenericGFPoly> p(new GenericGFPoly(field, arrayOf(values), err));
    EXPECT_EQ(err.getErrorCode(), 0);
    return p;
}

TEST(GaloisFieldTest, TablesAgreeWithShiftAndAddArithmetic) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.field.name);
        Ref<GenericGF> field = makeField(c.field);
        const testing::ReferenceReedSolomon reference = referenceCode(c.field);
        EXPECT_EQ(field->getSize(), 256);
        EXPECT_EQ(field->getGeneratorBase(), c.field.generatorBase);
        EXPECT_EQ(field->exp(8), c.alpha8);
        // The 255 nonzero elements are the powers of alpha, so the powers repeat after 255 steps
        // and alpha^255 is 1 again.
        EXPECT_EQ(field->exp(255), 1);
        for (int i = 0; i < 256; i++) {
            ASSERT_EQ(field->exp(i), reference.power(i)) << "alpha^" << i;
        }
        ErrorHandler err;
        for (int a = 0; a < 256; a++) {
            for (int b = 0; b < 256; b++) {
                ASSERT_EQ(field->multiply(a, b), reference.multiply(a, b)) << a << " * " << b;
            }
            // Zero is left out because it is no power of alpha and has neither logarithm nor
            // inverse. For the others, exp must undo log, and the reference multiplies each
            // inverse back to 1, so a mistake shared by the field's own multiply and inverse
            // cannot hide.
            if (a != 0) {
                ASSERT_EQ(field->exp(field->log(a, err)), a);
                ASSERT_EQ(reference.multiply(a, field->inverse(a, err)), 1) << "inverse of " << a;
            }
        }
        EXPECT_EQ(err.getErrorCode(), 0);
        EXPECT_EQ(field->log(1, err), 0);
        EXPECT_EQ(field->inverse(1, err), 1);
        // Addition and subtraction are both a bitwise exclusive or, as each element is its own
        // negative: 0x53 and 0xCA give 0x99.
        EXPECT_EQ(GenericGF::addOrSubtract(0x53, 0xCA), 0x53 ^ 0xCA);
    }
}

TEST(GaloisFieldTest, ZeroHasNoLogarithmOrInverse) {
    Ref<GenericGF> field = makeField(kQrField);
    ErrorHandler err;
    // The result -1 lies outside 0 to 255, so it cannot be mistaken for an element.
    EXPECT_EQ(field->log(0, err), -1);
    EXPECT_EQ(err.getErrorCode(), -1);
    EXPECT_EQ(err.getErrorMessage(), "cannot give log(0)");
    err.reset();
    EXPECT_EQ(field->inverse(0, err), -1);
    EXPECT_EQ(err.getErrorMessage(), "Cannot calculate the inverse of 0");
}

TEST(GaloisFieldTest, PolynomialConstructionStripsLeadingZeros) {
    Ref<GenericGF> field = makeField(kQrField);

    Ref<GenericGFPoly> zeros = poly(*field, {0, 0, 0});
    EXPECT_TRUE(zeros->isZero());
    EXPECT_EQ(zeros->getDegree(), 0);
    // The same array, compared by pointer: an all-zero input takes over the coefficients of the
    // field's zero polynomial, whatever its length.
    EXPECT_EQ(zeros->getCoefficients().array(), field->getZero()->getCoefficients().array());

    // The two leading zeros go, leaving 5x + 1. The degree therefore follows from the stored
    // length, and getCoefficient counts from the constant term, the opposite way to the array
    // index.
    Ref<GenericGFPoly> stripped = poly(*field, {0, 0, 5, 1});
    EXPECT_EQ(stripped->getDegree(), 1);
    EXPECT_EQ(valuesOf(stripped->getCoefficients()), (std::vector<int>{5, 1}));
    EXPECT_EQ(stripped->getCoefficient(1), 5);
    EXPECT_EQ(stripped->getCoefficient(0), 1);

    // A given array without leading zeros is shared, not copied.
    ArrayRef<int> kept = arrayOf({7, 0, 3});
    ErrorHandler err;
    Ref<GenericGFPoly> shared(new GenericGFPoly(*field, kept, err));
    EXPECT_EQ(shared->getCoefficients().array(), kept.array());

    // A constructor cannot return a failure, so the object exists even though its input was
    // refused; the handler is the only sign.
    Ref<GenericGFPoly> none(new GenericGFPoly(*field, ArrayRef<int>(0), err));
    EXPECT_EQ(err.getErrorCode(), -1);
    EXPECT_EQ(err.getErrorMessage(), "need coefficients");
    // Needed for the next check to mean anything: the same message is expected again and would
    // otherwise be left over from the first refusal.
    err.reset();
    Ref<GenericGFPoly> null(new GenericGFPoly(*field, ArrayRef<int>(), err));
    EXPECT_EQ(err.getErrorMessage(), "need coefficients");
}

TEST(GaloisFieldTest, EvaluationMatchesReference) {
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(c.field.name);
        Ref<GenericGF> field = makeField(c.field);
        const testing::ReferenceReedSolomon reference = referenceCode(c.field);
        const std::vector<int> values = {0x12, 0x00, 0xFF, 0x80, 0x01, 0x37};
        Ref<GenericGFPoly> p = poly(*field, values);
        // At 0 only the constant term, the last coefficient, remains. At 1 every power is 1, so
        // the value is the exclusive or of all coefficients, here 0x5B.
        EXPECT_EQ(p->evaluateAt(0), 0x37);
        EXPECT_EQ(p->evaluateAt(1), 0x12 ^ 0xFF ^ 0x80 ^ 0x01 ^ 0x37);
        for (int x = 0; x < 256; x++) {
            ASSERT_EQ(p->evaluateAt(x), reference.evaluate(values, x)) << "at " << x;
        }
    }
}

TEST(GaloisFieldTest, PolynomialArithmeticMatchesReference) {
    Ref<GenericGF> field = makeField(kDataMatrixField);
    const testing::ReferenceReedSolomon reference = referenceCode(kDataMatrixField);
    // Stands for 3x^3 + 0x9A x + 7; the inner zero checks that gaps keep their place.
    const std::vector<int> a = {3, 0, 0x9A, 7};
    const std::vector<int> b = {0xE1, 0x45};
    ErrorHandler err;

    Ref<GenericGFPoly> product = poly(*field, a)->multiply(poly(*field, b), err);
    EXPECT_EQ(valuesOf(product->getCoefficients()), reference.multiplyPolynomials(a, b));

    // The shorter polynomial lines up at the constant term, not at the front of the array. So 3
    // and 0 pass unchanged, and the last two become 0x9A ^ 0xE1 = 0x7B and 7 ^ 0x45 = 0x42.
    Ref<GenericGFPoly> sum = poly(*field, a)->addOrSubtract(poly(*field, b), err);
    EXPECT_EQ(valuesOf(sum->getCoefficients()), (std::vector<int>{3, 0, 0x9A ^ 0xE1, 7 ^ 0x45}));

    // Cancelling the leading terms strips them from the result.
    Ref<GenericGFPoly> cancelled = poly(*field, {5, 1, 2})->addOrSubtract(poly(*field, {5, 1, 9}), err);
    // The x^2 and x terms cancel, which leaves the constant 2 ^ 9 = 11 as a polynomial of degree
    // 0.
    EXPECT_EQ(valuesOf(cancelled->getCoefficients()), (std::vector<int>{2 ^ 9}));

    Ref<GenericGFPoly> scaled = poly(*field, a)->multiply(0x1F, err);
    std::vector<int> expected;
    for (int v : a) {
        expected.push_back(reference.multiply(v, 0x1F));
    }
    EXPECT_EQ(valuesOf(scaled->getCoefficients()), expected);

    // The arguments are degree, then coefficient: this multiplies by 2x^3. The degree rises from 1
    // to 4, so each coefficient is scaled by 2 and three zeros are appended.
    Ref<GenericGFPoly> shifted = poly(*field, b)->multiplyByMonomial(3, 2, err);
    EXPECT_EQ(valuesOf(shifted->getCoefficients()), (std::vector<int>{reference.multiply(0xE1, 2), reference.multiply(0x45, 2), 0, 0, 0}));
    EXPECT_EQ(err.getErrorCode(), 0);
}

// Trivial operands have fixed results. Multiplying by 1 or adding zero gives the operand back, and
// any product with zero gives the field's zero polynomial, so callers may receive an existing
// object and must not count on a fresh one.
TEST(GaloisFieldTest, ShortcutsReturnSharedPolynomials) {
    Ref<GenericGF> field = makeField(kQrField);
    ErrorHandler err;
    Ref<GenericGFPoly> p = poly(*field, {4, 5, 6});

    EXPECT_EQ(p->multiply(1, err), p);
    EXPECT_EQ(p->multiply(0, err), field->getZero());
    EXPECT_EQ(p->multiply(field->getZero(), err), field->getZero());
    EXPECT_EQ(p->multiplyByMonomial(2, 0, err), field->getZero());
    EXPECT_EQ(p->addOrSubtract(field->getZero(), err), p);
    EXPECT_EQ(field->getZero()->addOrSubtract(p, err), p);
    EXPECT_EQ(field->buildMonomial(3, 0, err), field->getZero());
    // A separate polynomial with equal coefficients cancels every term, since adding an element to
    // itself gives 0.
    EXPECT_TRUE(p->addOrSubtract(poly(*field, {4, 5, 6}), err)->isZero());
    EXPECT_EQ(err.getErrorCode(), 0);

    Ref<GenericGFPoly> monomial = field->buildMonomial(3, 9, err);
    // The coefficient 9 comes first, followed by one zero for each lower power: 9x^3.
    EXPECT_EQ(valuesOf(monomial->getCoefficients()), (std::vector<int>{9, 0, 0, 0}));
}

TEST(GaloisFieldTest, RefusedArgumentsReportAndReturnEmpty) {
    Ref<GenericGF> field = makeField(kQrField);
    // Built from the same description as the first field, yet polynomials of the two may not be
    // mixed: it is the field object that has to match, not its parameters.
    Ref<GenericGF> other = makeField(kQrField);
    Ref<GenericGFPoly> p = poly(*field, {1, 2});
    Ref<GenericGFPoly> foreign = poly(*other, {1, 2});

    struct Case {
        const char* message;
        // A plain function pointer, so the lambdas below capture nothing and get field,
        // polynomials and handler as arguments.
        Ref<GenericGFPoly> (*call)(GenericGF&, GenericGFPoly&, GenericGFPoly&, ErrorHandler&);
    };
    const Case cases[] = {
        {"Degree must be non-negative",
         [](GenericGF& f, GenericGFPoly&, GenericGFPoly&, ErrorHandler& e) { return f.buildMonomial(-1, 1, e); }},
        {"degree must not be less then 0",
         [](GenericGF&, GenericGFPoly& q, GenericGFPoly&, ErrorHandler& e) { return q.multiplyByMonomial(-1, 1, e); }},
        {"GenericGFPolys do not have same GenericGF field",
         [](GenericGF&, GenericGFPoly& q, GenericGFPoly& r, ErrorHandler& e) {
             // Wrapping the raw pointer is sound because the count is kept in the object. The
             // temporary Ref adds a hold to the one in foreign and drops it again without
             // destroying the polynomial.
             return q.addOrSubtract(Ref<GenericGFPoly>(&r), e);
         }},
        {"GenericGFPolys do not have same GenericGF field",
         [](GenericGF&, GenericGFPoly& q, GenericGFPoly& r, ErrorHandler& e) {
             return q.multiply(Ref<GenericGFPoly>(&r), e);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new handler for each case, since an error left by the previous one could itself make
        // the call fail.
        ErrorHandler err;
        EXPECT_TRUE(c.call(*field, *p, *foreign, err).empty());
        EXPECT_EQ(err.getErrorCode(), -1);
        EXPECT_EQ(err.getErrorMessage(), c.message);
    }

    // An error already in the handler makes a building operation give up.
    ErrorHandler stale("earlier failure");
    // These arguments are valid, so the empty result comes from the old error alone. A handler
    // must be reset or replaced before it is used again after a failure; the first message is
    // kept, so the original cause is still there to report.
    EXPECT_TRUE(p->multiply(3, stale).empty());
    EXPECT_EQ(stale.getErrorMessage(), "earlier failure");
}

}  // namespace
}  // namespace bcode

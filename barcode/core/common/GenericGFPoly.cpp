/*
 * Arithmetic on polynomials whose coefficients are elements of a finite field: sum, product,
 * scaling, shifting and evaluation. Each operation works out a new coefficient array and hands it
 * to the constructor, which drops leading zeros, so that isZero and getDegree can trust the first
 * element. Shortcuts return an existing object (this, the other operand or the field's zero)
 * instead of a copy, which works because no method changes a polynomial once it is built.
 */
#include "barcode/core/common/GenericGFPoly.h"

#include <utility>

#include "barcode/core/common/GenericGF.h"

namespace bcode {

namespace {

const char* const kDifferentFields = "GenericGFPolys do not have same GenericGF field";

}  // namespace

// A single 0 skips the stripping branch, so the constant 0 can be built without asking the field
// for its zero.
GenericGFPoly::GenericGFPoly(GenericGF& field, ArrayRef<int> coefficients, ErrorHandler& err) : field(field) {
    const int n = coefficients.size();
    if (n == 0) {
        err = IllegalArgumentErrorHandler("need coefficients");
        return;
    }
    if (n > 1 && coefficients[0] == 0) {
        int firstNonZero = 1;
        // For {0, 0, 5, 1} this stops at 2 and the stripped array is {5, 1}, of degree 1.
        while (firstNonZero < n && coefficients[firstNonZero] == 0) {
            firstNonZero++;
        }
        if (firstNonZero == n) {
            this->coefficients = field.getZero()->coefficients;
        } else {
            ArrayRef<int> stripped(n - firstNonZero);
            for (int i = 0; i < stripped.size(); i++) {
                stripped[i] = coefficients[firstNonZero + i];
            }
            this->coefficients = stripped;
        }
        return;
    }
    this->coefficients = coefficients;
}

// Horner's rule: {3, 0, 2} becomes ((3 * a) + 0) * a + 2 in field arithmetic, with one
// multiplication per step. At 0 only the constant term remains, and at 1 the value is the field
// sum of the coefficients, so neither needs a multiplication.
int GenericGFPoly::evaluateAt(int a) const {
    const int n = coefficients.size();
    if (a == 0) {
        return getCoefficient(0);
    }
    if (a == 1) {
        int result = 0;
        for (int i = 0; i < n; i++) {
            result = GenericGF::addOrSubtract(result, coefficients[i]);
        }
        return result;
    }
    int result = coefficients[0];
    for (int i = 1; i < n; i++) {
        result = GenericGF::addOrSubtract(field.multiply(a, result), coefficients[i]);
    }
    return result;
}

Ref<GenericGFPoly> GenericGFPoly::addOrSubtract(Ref<GenericGFPoly> other, ErrorHandler& err) {
    // Fields are compared by address: two separate field objects count as different even if they
    // were set up alike.
    if (&field != &other->field) {
        err = IllegalArgumentErrorHandler(kDifferentFields);
        return Ref<GenericGFPoly>();
    }
    if (isZero()) {
        return other;
    }
    if (other->isZero()) {
        // Hands out this very object, so the polynomial must be one whose lifetime is managed by
        // Ref, not a local variable.
        return Ref<GenericGFPoly>(this);
    }

    ArrayRef<int> smaller = coefficients;
    ArrayRef<int> larger = other->coefficients;
    if (smaller.size() > larger.size()) {
        std::swap(smaller, larger);
    }
    // Both arrays end at the constant term, so the shorter one is aligned to the right. With
    // lengths 2 and 4, lengthDiff is 2: two high coefficients are copied and smaller[0] is added
    // to larger[2].
    ArrayRef<int> sumDiff(larger.size());
    const int lengthDiff = larger.size() - smaller.size();
    for (int i = 0; i < lengthDiff; i++) {
        sumDiff[i] = larger[i];
    }
    for (int i = lengthDiff; i < larger.size(); i++) {
        sumDiff[i] = GenericGF::addOrSubtract(smaller[i - lengthDiff], larger[i]);
    }
    // Leading terms of equal degree can cancel, as when a polynomial is added to itself; the
    // constructor then restores the non-zero first coefficient.
    Ref<GenericGFPoly> result(new GenericGFPoly(field, sumDiff, err));
    if (err.failed()) {
        return Ref<GenericGFPoly>();
    }
    return result;
}

Ref<GenericGFPoly> GenericGFPoly::multiply(Ref<GenericGFPoly> other, ErrorHandler& err) {
    if (&field != &other->field) {
        err = IllegalArgumentErrorHandler(kDifferentFields);
        return Ref<GenericGFPoly>();
    }
    if (isZero() || other->isZero()) {
        return field.getZero();
    }
    const ArrayRef<int>& a = coefficients;
    const ArrayRef<int>& b = other->coefficients;
    const int aLength = a.size();
    const int bLength = b.size();
    // Degrees add up: lengths 3 and 2 (degrees 2 and 1) give length 4 (degree 3). The loops
    // accumulate into these elements, so they must start at 0.
    ArrayRef<int> product(aLength + bLength - 1);
    for (int i = 0; i < aLength; i++) {
        const int aCoeff = a[i];
        for (int j = 0; j < bLength; j++) {
            product[i + j] = GenericGF::addOrSubtract(product[i + j], field.multiply(aCoeff, b[j]));
        }
    }
    Ref<GenericGFPoly> result(new GenericGFPoly(field, product, err));
    if (err.failed()) {
        return Ref<GenericGFPoly>();
    }
    return result;
}

Ref<GenericGFPoly> GenericGFPoly::multiply(int scalar, ErrorHandler& err) {
    if (scalar == 0) {
        return field.getZero();
    }
    if (scalar == 1) {
        return Ref<GenericGFPoly>(this);
    }
    const int n = coefficients.size();
    ArrayRef<int> product(n);
    for (int i = 0; i < n; i++) {
        product[i] = field.multiply(coefficients[i], scalar);
    }
    Ref<GenericGFPoly> result(new GenericGFPoly(field, product, err));
    if (err.failed()) {
        return Ref<GenericGFPoly>();
    }
    return result;
}

Ref<GenericGFPoly> GenericGFPoly::multiplyByMonomial(int degree, int coefficient, ErrorHandler& err) {
    if (degree < 0) {
        err = IllegalArgumentErrorHandler("degree must not be less then 0");
        return Ref<GenericGFPoly>();
    }
    if (coefficient == 0) {
        return field.getZero();
    }
    const int n = coefficients.size();
    // Multiplying by x^degree appends that many zeros: {3, 1} with degree 2 and coefficient 1
    // becomes {3, 1, 0, 0}. The loop fills only the first n places and relies on the rest being 0.
    ArrayRef<int> product(n + degree);
    for (int i = 0; i < n; i++) {
        product[i] = field.multiply(coefficients[i], coefficient);
    }
    Ref<GenericGFPoly> result(new GenericGFPoly(field, product, err));
    if (err.failed()) {
        return Ref<GenericGFPoly>();
    }
    return result;
}

}  // namespace bcode

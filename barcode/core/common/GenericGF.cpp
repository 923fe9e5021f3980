/*
 * Does finite field arithmetic through two tables, so that products and inverses become sums and
 * differences of exponents. The constructor fills the power table, inverts it into the logarithm
 * table and then creates the constant polynomials. Zero has no logarithm, so log, inverse and
 * multiply each treat it before touching the tables.
 */
#include "barcode/core/common/GenericGF.h"

#include "barcode/core/common/GenericGFPoly.h"

namespace bcode {

GenericGF::GenericGF(int primitive, int size, int generatorBase, ErrorHandler& err)
    : expTable(static_cast<size_t>(size > 0 ? size : 0), 0),
      logTable(static_cast<size_t>(size > 0 ? size : 0), 0),
      size(size),
      primitive(primitive),
      generatorBase(generatorBase) {
    int x = 1;
    for (int i = 0; i < size; i++) {
        expTable[static_cast<size_t>(i)] = x;
        x *= 2;
        // Reduces by the primitive polynomial once x leaves the field. With size 16 and primitive
        // 19, 8 doubles to 16 and becomes 3.
        if (x >= size) {
            x = (x ^ primitive) & (size - 1);
        }
    }
    // Stops one short because the last power is 1 again; including it would overwrite log(1) = 0
    // with size - 1.
    for (int i = 0; i < size - 1; i++) {
        logTable[static_cast<size_t>(expTable[static_cast<size_t>(i)])] = i;
    }

    ArrayRef<int> zeroCoefficients(1);
    zeroCoefficients[0] = 0;
    zero = Ref<GenericGFPoly>(new GenericGFPoly(*this, zeroCoefficients, err));
    ArrayRef<int> oneCoefficients(1);
    oneCoefficients[0] = 1;
    one = Ref<GenericGFPoly>(new GenericGFPoly(*this, oneCoefficients, err));
}

GenericGF::~GenericGF() = default;

Ref<GenericGFPoly> GenericGF::getZero() const {
    return zero;
}

Ref<GenericGFPoly> GenericGF::getOne() const {
    return one;
}

Ref<GenericGFPoly> GenericGF::buildMonomial(int degree, int coefficient, ErrorHandler& err) {
    if (degree < 0) {
        err = IllegalArgumentErrorHandler("Degree must be non-negative");
        return Ref<GenericGFPoly>();
    }
    if (coefficient == 0) {
        return zero;
    }
    // The leading coefficient comes first, so degree + 1 entries are needed.
    ArrayRef<int> coefficients(degree + 1);
    coefficients[0] = coefficient;
    Ref<GenericGFPoly> monomial(new GenericGFPoly(*this, coefficients, err));
    if (err.failed()) {
        return Ref<GenericGFPoly>();
    }
    return monomial;
}

int GenericGF::log(int a, ErrorHandler& err) const {
    if (a == 0) {
        err = IllegalArgumentErrorHandler("cannot give log(0)");
        return -1;
    }
    return logTable[static_cast<size_t>(a)];
}

int GenericGF::inverse(int a, ErrorHandler& err) const {
    if (a == 0) {
        err = IllegalArgumentErrorHandler("Cannot calculate the inverse of 0");
        return -1;
    }
    // For a = 1 the index is size - 1, the table's last entry, which holds 1. In the 16-element
    // field above, 2 has logarithm 1 and its inverse is entry 14, which is 9.
    return expTable[static_cast<size_t>(size - 1 - logTable[static_cast<size_t>(a)])];
}

int GenericGF::multiply(int a, int b) const {
    if (a == 0 || b == 0) {
        return 0;
    }
    // Exponents repeat after size - 1 steps, hence the modulus: there 9 times 2 adds 14 and 1,
    // wraps to 0 and gives 1.
    return expTable[static_cast<size_t>((logTable[static_cast<size_t>(a)] + logTable[static_cast<size_t>(b)]) %
                                        (size - 1))];
}

}  // namespace bcode

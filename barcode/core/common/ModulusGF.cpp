/*
 * Multiplies and inverts in a prime field by adding and subtracting logarithms, looked up in
 * tables that the constructor fills and nothing changes afterwards. For modulus 7 and generator 3
 * the powers are 1, 3, 2, 6, 4, 5, 1; the examples below use that field.
 */
#include "barcode/core/common/ModulusGF.h"

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/ModulusPoly.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {

namespace {

ArrayRef<int> constantCoefficients(int value) {
    ArrayRef<int> coefficients(1);
    coefficients[0] = value;
    return coefficients;
}

}  // namespace

// The initialisers read the parameter modulus; the member of that name is declared last and is not
// yet set when the tables are sized. The generator must reach every non-zero element, or the
// missed ones keep logarithm 0.
ModulusGF::ModulusGF(int modulus, int generator, ErrorHandler& err)
    : expTable(static_cast<size_t>(modulus > 0 ? modulus : 0), 0),
      logTable(static_cast<size_t>(modulus > 0 ? modulus : 0), 0),
      modulus(modulus) {
    // 64-bit product: the tables stay right for any modulus an int can hold.
    long long x = 1;
    for (int i = 0; i < modulus; i++) {
        expTable[static_cast<size_t>(i)] = static_cast<int>(x);
        x = (x * generator) % modulus;
    }
    // Stopping before the last power keeps log(1) at 0 instead of modulus - 1.
    for (int i = 0; i < modulus - 1; i++) {
        logTable[static_cast<size_t>(expTable[static_cast<size_t>(i)])] = i;
    }
    zero = Ref<ModulusPoly>(new ModulusPoly(*this, constantCoefficients(0), err));
    one = Ref<ModulusPoly>(new ModulusPoly(*this, constantCoefficients(1), err));
}

ModulusGF::~ModulusGF() = default;

Ref<ModulusPoly> ModulusGF::getZero() const {
    return zero;
}

Ref<ModulusPoly> ModulusGF::getOne() const {
    return one;
}

Ref<ModulusPoly> ModulusGF::buildMonomial(int degree, int coefficient, ErrorHandler& err) {
    if (degree < 0) {
        err = IllegalArgumentErrorHandler("monomial: degree < 0!");
        return Ref<ModulusPoly>();
    }
    if (coefficient == 0) {
        return zero;
    }
    ArrayRef<int> coefficients(degree + 1);
    coefficients[0] = coefficient;
    Ref<ModulusPoly> monomial(new ModulusPoly(*this, coefficients, err));
    if (err.failed()) {
        return Ref<ModulusPoly>();
    }
    return monomial;
}

int ModulusGF::log(int a, ErrorHandler& err) const {
    if (a == 0) {
        err = IllegalArgumentErrorHandler("log of zero!");
        return -1;
    }
    return logTable[static_cast<size_t>(a)];
}

int ModulusGF::inverse(int a, ErrorHandler& err) const {
    if (a == 0) {
        err = IllegalArgumentErrorHandler("inverse of zero!");
        return -1;
    }
    // inverse(2) is exp(7 - 2 - 1) = 4, and 2 * 4 = 8 is 1 modulo 7. inverse(1) needs the last
    // table entry, exp(6).
    return expTable[static_cast<size_t>(modulus - logTable[static_cast<size_t>(a)] - 1)];
}

int ModulusGF::multiply(int a, int b) const {
    if (a == 0 || b == 0) {
        return 0;
    }
    // Exponents repeat after modulus - 1 steps: 4 * 5 gives (4 + 5) % 6 = 3 and exp(3) = 6, which
    // is 20 modulo 7.
    return expTable[static_cast<size_t>((logTable[static_cast<size_t>(a)] + logTable[static_cast<size_t>(b)]) %
                                        (modulus - 1))];
}

}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

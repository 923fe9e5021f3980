/*
 * Signed addition and multiplication over unsigned magnitudes: the operand signs choose the
 * unsigned operation and the result's sign, and BigUnsigned does the digits. Each path that yields
 * zero sets the sign and the magnitude together, so isZero can look at the sign alone.
 */
#include "barcode/core/bigint/BigInteger.h"

BigInteger::BigInteger(int x) {
    if (x == 0) {
        return;
    }
    sign = x < 0 ? negative : positive;
    // Negating in unsigned arithmetic keeps INT_MIN defined.
    const unsigned int magnitude = x < 0 ? 0u - static_cast<unsigned int>(x) : static_cast<unsigned int>(x);
    mag = BigUnsigned(magnitude);
}

BigInteger& BigInteger::operator=(const BigInteger& x) {
    if (this != &x) {
        sign = x.sign;
        mag = x.mag;
    }
    return *this;
}

void BigInteger::add(const BigInteger& a, const BigInteger& b) {
    if (this == &a || this == &b) {
        BigInteger tmp;
        tmp.add(a, b);
        *this = tmp;
        return;
    }
    if (a.sign == zero) {
        *this = b;
        return;
    }
    if (b.sign == zero) {
        *this = a;
        return;
    }
    if (a.sign == b.sign) {
        sign = a.sign;
        mag.add(a.mag, b.mag);
        return;
    }
    // Opposite signs: only ever the smaller magnitude from the larger, so the
    // unsigned subtraction cannot throw.
    switch (a.mag.compareTo(b.mag)) {
        // For example 5 + (-8): 5 is below 8, so the result takes b's sign and the magnitude 8 - 5
        // = 3.
        case -1:
            sign = b.sign;
            mag.subtract(b.mag, a.mag);
            break;
        case 0:
            sign = zero;
            mag = BigUnsigned();
            break;
        default:
            sign = a.sign;
            mag.subtract(a.mag, b.mag);
            break;
    }
}

void BigInteger::multiply(const BigInteger& a, const BigInteger& b) {
    if (this == &a || this == &b) {
        BigInteger tmp;
        tmp.multiply(a, b);
        *this = tmp;
        return;
    }
    // Zero must be caught first, because the sign rule below knows only equal and different: 0 *
    // -5 would come out marked negative.
    if (a.sign == zero || b.sign == zero) {
        sign = zero;
        mag = BigUnsigned();
        return;
    }
    sign = a.sign == b.sign ? positive : negative;
    mag.multiply(a.mag, b.mag);
}

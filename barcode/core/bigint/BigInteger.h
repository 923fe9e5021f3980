#pragma once

#include "barcode/core/bigint/BigUnsigned.h"

// Arbitrary-precision signed integer: a sign and a BigUnsigned magnitude. A
// plain value; the sign is 0 exactly when the magnitude is zero.
class BigInteger {
public:
    enum Sign { negative = -1, zero = 0, positive = 1 };

    BigInteger() = default;
    // The most negative int gives the magnitude 2^31.
    BigInteger(int x);
    BigInteger(const BigInteger& x) = default;
    BigInteger& operator=(const BigInteger& x);

    Sign getSign() const { return sign; }
    const BigUnsigned& getMagnitude() const { return mag; }
    bool isZero() const { return sign == zero; }

    // Each stores its result in this object, which may be one of the
    // operands.
    void add(const BigInteger& a, const BigInteger& b);
    void multiply(const BigInteger& a, const BigInteger& b);

private:
    Sign sign = zero;
    BigUnsigned mag;
};

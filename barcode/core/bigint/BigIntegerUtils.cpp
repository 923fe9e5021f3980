/*
 * Writes the magnitude in base 10 and adds the minus from the sign.
 */
#include "barcode/core/bigint/BigIntegerUtils.h"

#include "barcode/core/bigint/BigUnsignedInABase.h"

std::string bigIntegerToString(const BigInteger& x) {
    const std::string digits = BigUnsignedInABase(x.getMagnitude(), 10).toString();
    return x.getSign() == BigInteger::negative ? "-" + digits : digits;
}

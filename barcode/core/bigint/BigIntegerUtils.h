#pragma once

#include <string>

#include "barcode/core/bigint/BigInteger.h"

// Decimal text of x, with a leading "-" when it is negative.
std::string bigIntegerToString(const BigInteger& x);

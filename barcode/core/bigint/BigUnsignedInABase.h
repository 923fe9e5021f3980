#pragma once

#include <memory>
#include <string>

#include "barcode/core/bigint/BigUnsigned.h"

// The digits of a BigUnsigned in a base from 2 to 65535, least significant
// first; the way to text. Misuse throws the message text (a const char*).
class BigUnsignedInABase {
public:
    using Digit = unsigned short;
    using Base = unsigned short;
    using Index = uint32_t;

    // Throws for a base below 2.
    BigUnsignedInABase(const BigUnsigned& x, Base base);
    BigUnsignedInABase(const BigUnsignedInABase& x);
    BigUnsignedInABase& operator=(const BigUnsignedInABase& x);
    ~BigUnsignedInABase() = default;

    Base getBase() const { return base; }
    Index getLength() const { return len; }
    // Digit i (least significant first); 0 past the length.
    Digit getDigit(Index i) const { return i < len ? digits[i] : 0; }

    // Most significant digit first, 0-9 then A-Z; "0" for zero. Throws for a
    // base above 36, which those symbols cannot write.
    std::string toString() const;

private:
    Index cap = 0;
    Index len = 0;
    std::unique_ptr<Digit[]> digits;
    Base base = 2;
};

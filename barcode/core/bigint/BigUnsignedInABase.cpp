#include "barcode/core/bigint/BigUnsignedInABase.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace {

const char kBaseTooSmall[] = "BigUnsignedInABase(BigUnsigned, Base): The base must be at least 2";
const char kBaseTooLarge[] =
    "BigUnsignedInABase ==> std::string: The default string conversion routines use the symbol set 0-9, A-Z and "
    "therefore support only up to base 36.  You tried a conversion with a base over 36; write your own string "
    "conversion routine.";

unsigned bitLength(unsigned x) {
    unsigned n = 0;
    while (x != 0) {
        n++;
        x >>= 1;
    }
    return n;
}

}  // namespace

BigUnsignedInABase::BigUnsignedInABase(const BigUnsigned& x, Base base) : base(base) {
    if (base < 2) {
        throw kBaseTooSmall;
    }
    // A digit carries at least (bits of the base - 1) bits, which bounds the
    // number of digits the value can need.
    const unsigned digitBits = bitLength(base) - 1;
    const uint64_t valueBits = static_cast<uint64_t>(x.getLength()) * BigUnsigned::kBitsPerBlock;
    cap = static_cast<Index>((valueBits + digitBits - 1) / digitBits);
    if (cap > 0) {
        digits.reset(new Digit[cap]);
    }
    // The base fits in one block, so each digit comes from one pass of
    // short division over the blocks, most significant first: a remainder
    // below the base and a block make at most 48 bits. The general long
    // division would take each digit bit by bit.
    static_assert(BigUnsigned::kBitsPerBlock + std::numeric_limits<Base>::digits <= 64,
                  "a remainder below the base and a block must fit the 64-bit part");
    std::vector<BigUnsigned::Blk> w(x.getLength());
    for (BigUnsigned::Index i = 0; i < x.getLength(); i++) {
        w[i] = x.getBlock(i);
    }
    while (!w.empty() && w.back() == 0) {
        w.pop_back();
    }
    while (!w.empty() && len < cap) {
        uint64_t remainder = 0;
        for (size_t i = w.size(); i > 0; i--) {
            const uint64_t part = (remainder << BigUnsigned::kBitsPerBlock) | w[i - 1];
            w[i - 1] = static_cast<BigUnsigned::Blk>(part / base);
            remainder = part % base;
        }
        while (!w.empty() && w.back() == 0) {
            w.pop_back();
        }
        digits[len++] = static_cast<Digit>(remainder);
    }
}

BigUnsignedInABase::BigUnsignedInABase(const BigUnsignedInABase& x) : cap(x.len), len(x.len), base(x.base) {
    if (len > 0) {
        digits.reset(new Digit[len]);
        for (Index i = 0; i < len; i++) {
            digits[i] = x.digits[i];
        }
    }
}

BigUnsignedInABase& BigUnsignedInABase::operator=(const BigUnsignedInABase& x) {
    if (this == &x) {
        return *this;
    }
    if (x.len > cap) {
        digits.reset(new Digit[x.len]);
        cap = x.len;
    }
    len = x.len;
    base = x.base;
    for (Index i = 0; i < len; i++) {
        digits[i] = x.digits[i];
    }
    return *this;
}

std::string BigUnsignedInABase::toString() const {
    if (base > 36) {
        throw kBaseTooLarge;
    }
    if (len == 0) {
        return "0";
    }
    std::string text;
    text.reserve(len);
    for (Index i = len; i > 0; i--) {
        const Digit d = digits[i - 1];
        text.push_back(d < 10 ? static_cast<char>('0' + d) : static_cast<char>('A' + (d - 10)));
    }
    return text;
}

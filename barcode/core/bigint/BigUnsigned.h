#pragma once

#include <cstdint>
#include <memory>

// Arbitrary-precision non-negative integer, as the PDF417 numeric compaction
// needs for digit groups far wider than any machine word. A plain value:
// copies are deep. Misuse throws the message text itself (a const char*),
// unlike the rest of the barcode core, so callers that must not let anything
// escape catch it around their use.
class BigUnsigned {
public:
    using Blk = uint32_t;
    using Index = uint32_t;
    static constexpr unsigned kBitsPerBlock = 32;

    // Zero: length 0, nothing allocated.
    BigUnsigned() = default;
    // Throws for a negative value.
    BigUnsigned(int x);
    BigUnsigned(unsigned int x);
    BigUnsigned(unsigned short x);
    // Allocates exactly the blocks in use.
    BigUnsigned(const BigUnsigned& x);
    BigUnsigned& operator=(const BigUnsigned& x);
    ~BigUnsigned() = default;

    Index getLength() const { return len; }
    Index getCapacity() const { return cap; }
    // Block i (least significant first); 0 past the length.
    Blk getBlock(Index i) const { return i < len ? blk[i] : 0; }
    bool isZero() const { return len == 0; }

    // -1, 0 or 1 as this is below, equal to or above x.
    int compareTo(const BigUnsigned& x) const;

    // Each stores its result in this object, which may be one of the
    // operands.
    void add(const BigUnsigned& a, const BigUnsigned& b);
    // Throws when b exceeds a.
    void subtract(const BigUnsigned& a, const BigUnsigned& b);
    void multiply(const BigUnsigned& a, const BigUnsigned& b);
    // This (the dividend) becomes the remainder and q the quotient. Division
    // by zero gives the quotient 0 and leaves the dividend. Throws when q is
    // this object.
    void divideWithRemainder(const BigUnsigned& b, BigUnsigned& q);

    // Throws when the value does not fit in 16 bits.
    unsigned short toUnsignedShort() const;

private:
    // Grows the storage to at least c blocks; the contents are lost.
    void allocate(Index c);
    // Grows the storage to at least c blocks, keeping the blocks in use.
    void allocateAndCopy(Index c);
    void zapLeadingZeros();
    void setSmall(Blk x);
    // Block i of n * 2^shift.
    static Blk shiftedBlock(const BigUnsigned& n, Index i, unsigned shift);

    Index cap = 0;
    Index len = 0;
    std::unique_ptr<Blk[]> blk;
};

/*
 * Schoolbook arithmetic on 32-bit blocks, least significant first, where len counts the blocks in
 * use and cap those allocated. Results are written straight into the target's storage, so a call
 * whose target is also an operand is first computed in a temporary. Finished values carry no
 * leading zero blocks, which compareTo relies on when it decides by length alone. Multiplication
 * and division work bit by bit, and both read their shifted operand through shiftedBlock.
 */
#include "barcode/core/bigint/BigUnsigned.h"

namespace {

const char kNegativeConstruction[] = "BigUnsigned constructor: Cannot construct a BigUnsigned from a negative number";
const char kNegativeResult[] = "BigUnsigned::subtract: Negative result in unsigned calculation";
const char kQuotientIsDividend[] =
    "BigUnsigned::divideWithRemainder: Cannot write quotient and remainder into the same variable";
const char kTooBig[] = "BigUnsigned::to<Primitive>: Value is too big to fit in the requested type";

}  // namespace

BigUnsigned::BigUnsigned(int x) {
    if (x < 0) {
        throw kNegativeConstruction;
    }
    setSmall(static_cast<Blk>(x));
}

BigUnsigned::BigUnsigned(unsigned int x) {
    setSmall(x);
}

BigUnsigned::BigUnsigned(unsigned short x) {
    setSmall(x);
}

void BigUnsigned::setSmall(Blk x) {
    if (x == 0) {
        return;
    }
    allocate(1);
    len = 1;
    blk[0] = x;
}

BigUnsigned::BigUnsigned(const BigUnsigned& x) : cap(x.len), len(x.len) {
    if (len > 0) {
        blk.reset(new Blk[len]);
        for (Index i = 0; i < len; i++) {
            blk[i] = x.blk[i];
        }
    }
}

BigUnsigned& BigUnsigned::operator=(const BigUnsigned& x) {
    if (this == &x) {
        return *this;
    }
    allocate(x.len);
    len = x.len;
    for (Index i = 0; i < len; i++) {
        blk[i] = x.blk[i];
    }
    return *this;
}

void BigUnsigned::allocate(Index c) {
    if (c > cap) {
        blk.reset(new Blk[c]);
        cap = c;
    }
}

void BigUnsigned::allocateAndCopy(Index c) {
    if (c > cap) {
        std::unique_ptr<Blk[]> grown(new Blk[c]);
        for (Index i = 0; i < len; i++) {
            grown[i] = blk[i];
        }
        blk = std::move(grown);
        cap = c;
    }
}

void BigUnsigned::zapLeadingZeros() {
    while (len > 0 && blk[len - 1] == 0) {
        len--;
    }
}

int BigUnsigned::compareTo(const BigUnsigned& x) const {
    if (len != x.len) {
        return len < x.len ? -1 : 1;
    }
    // Index is unsigned, so the loop runs from len down to 1 and reads i - 1; a test for i >= 0
    // would never end.
    for (Index i = len; i > 0; i--) {
        if (blk[i - 1] != x.blk[i - 1]) {
            return blk[i - 1] < x.blk[i - 1] ? -1 : 1;
        }
    }
    return 0;
}

void BigUnsigned::add(const BigUnsigned& a, const BigUnsigned& b) {
    if (this == &a || this == &b) {
        BigUnsigned tmp;
        tmp.add(a, b);
        *this = tmp;
        return;
    }
    if (a.len == 0) {
        *this = b;
        return;
    }
    if (b.len == 0) {
        *this = a;
        return;
    }
    const BigUnsigned& longer = a.len >= b.len ? a : b;
    const BigUnsigned& shorter = a.len >= b.len ? b : a;
    // One block more than the longer operand leaves room for a last carry; it is given back below
    // when none comes.
    len = longer.len + 1;
    allocate(len);
    bool carry = false;
    Index i = 0;
    for (; i < shorter.len; i++) {
        Blk t = longer.blk[i] + shorter.blk[i];
        // A sum that wrapped is smaller than either addend. It is then at most 0xFFFFFFFE, so
        // adding the incoming carry cannot wrap a second time and one flag is enough.
        bool carryOut = t < longer.blk[i];
        if (carry) {
            t++;
            carryOut |= (t == 0);
        }
        blk[i] = t;
        carry = carryOut;
    }
    for (; i < longer.len && carry; i++) {
        const Blk t = longer.blk[i] + 1;
        carry = (t == 0);
        blk[i] = t;
    }
    for (; i < longer.len; i++) {
        blk[i] = longer.blk[i];
    }
    if (carry) {
        blk[i] = 1;
    } else {
        len--;
    }
}

void BigUnsigned::subtract(const BigUnsigned& a, const BigUnsigned& b) {
    if (this == &a || this == &b) {
        // When b exceeds a here, the exception leaves from the temporary and this object keeps its
        // value.
        BigUnsigned tmp;
        tmp.subtract(a, b);
        *this = tmp;
        return;
    }
    if (b.len == 0) {
        *this = a;
        return;
    }
    // Stops before anything is written. Operands of equal length get past this test and are caught
    // by the last borrow.
    if (a.len < b.len) {
        throw kNegativeResult;
    }
    len = a.len;
    allocate(len);
    bool borrow = false;
    Index i = 0;
    for (; i < b.len; i++) {
        Blk t = a.blk[i] - b.blk[i];
        // A difference that wrapped is larger than the minuend: 3 - 5 gives 0xFFFFFFFE. The zero
        // test must come before the decrement, which turns 0 into 0xFFFFFFFF.
        bool borrowOut = t > a.blk[i];
        if (borrow) {
            borrowOut |= (t == 0);
            t--;
        }
        blk[i] = t;
        borrow = borrowOut;
    }
    for (; i < a.len && borrow; i++) {
        borrow = (a.blk[i] == 0);
        blk[i] = a.blk[i] - 1;
    }
    if (borrow) {
        // The blocks now hold a wrapped difference, so the length is cleared to leave a valid zero
        // behind.
        len = 0;
        throw kNegativeResult;
    }
    for (; i < a.len; i++) {
        blk[i] = a.blk[i];
    }
    // High blocks can cancel: 2^32 - 1 starts with two blocks and ends with one.
    zapLeadingZeros();
}

// Valid for i from 0 to n.len, where the last index yields just the bits pushed out of the top.
// With the single block 0x80000001 and shift 4, block 0 is 0x10 and block 1 is 0x8. Shift 0 is set
// apart because shifting a 32-bit value by 32 is undefined.
BigUnsigned::Blk BigUnsigned::shiftedBlock(const BigUnsigned& n, Index i, unsigned shift) {
    const Blk low = (i == 0 || shift == 0) ? 0 : (n.blk[i - 1] >> (kBitsPerBlock - shift));
    const Blk high = (i == n.len) ? 0 : (n.blk[i] << shift);
    return low | high;
}

void BigUnsigned::multiply(const BigUnsigned& a, const BigUnsigned& b) {
    if (this == &a || this == &b) {
        BigUnsigned tmp;
        tmp.multiply(a, b);
        *this = tmp;
        return;
    }
    if (a.len == 0 || b.len == 0) {
        len = 0;
        return;
    }
    len = a.len + b.len;
    allocate(len);
    // The partial products accumulate here, and allocate leaves old or uninitialised blocks.
    for (Index i = 0; i < len; i++) {
        blk[i] = 0;
    }
    // Shift-and-add: b * 2^s added in at block i for every set bit s of a[i].
    for (Index i = 0; i < a.len; i++) {
        for (unsigned s = 0; s < kBitsPerBlock; s++) {
            if ((a.blk[i] & (Blk(1) << s)) == 0) {
                continue;
            }
            bool carry = false;
            Index k = i;
            for (Index j = 0; j <= b.len; j++, k++) {
                Blk t = blk[k] + shiftedBlock(b, j, s);
                bool carryOut = t < blk[k];
                if (carry) {
                    t++;
                    carryOut |= (t == 0);
                }
                blk[k] = t;
                carry = carryOut;
            }
            // No bound on k is needed: the running sum never exceeds the final product, which fits
            // in len blocks, so the carry dies out in time.
            for (; carry; k++) {
                blk[k]++;
                carry = (blk[k] == 0);
            }
        }
    }
    // One test is enough, since two operands with nonzero top blocks give a product of at least
    // a.len + b.len - 1 blocks.
    if (blk[len - 1] == 0) {
        len--;
    }
}

void BigUnsigned::divideWithRemainder(const BigUnsigned& b, BigUnsigned& q) {
    if (this == &q) {
        throw kQuotientIsDividend;
    }
    if (this == &b || &q == &b) {
        // The loop overwrites this object and q while still reading the divisor, so a shared one
        // is copied first.
        const BigUnsigned divisor(b);
        divideWithRemainder(divisor, q);
        return;
    }
    if (b.len == 0 || len < b.len) {
        q.len = 0;
        return;
    }
    const Index origLen = len;
    // The shifted divisor spans b.len + 1 blocks, so at the highest position the loop reads one
    // block past the dividend; that block must exist and be zero.
    allocateAndCopy(len + 1);
    len++;
    blk[origLen] = 0;
    std::unique_ptr<Blk[]> scratch(new Blk[len]);

    q.len = origLen - b.len + 1;
    q.allocate(q.len);
    for (Index i = 0; i < q.len; i++) {
        q.blk[i] = 0;
    }
    // Long division one bit at a time: try to subtract b * 2^(32 i + s) and
    // keep the difference only when it did not go negative.
    for (Index i = q.len; i > 0;) {
        i--;
        for (unsigned s = kBitsPerBlock; s > 0;) {
            s--;
            bool borrow = false;
            Index k = i;
            for (Index j = 0; j <= b.len; j++, k++) {
                Blk t = blk[k] - shiftedBlock(b, j, s);
                bool borrowOut = t > blk[k];
                if (borrow) {
                    borrowOut |= (t == 0);
                    t--;
                }
                scratch[k] = t;
                borrow = borrowOut;
            }
            for (; k < origLen && borrow; k++) {
                borrow = (blk[k] == 0);
                scratch[k] = blk[k] - 1;
            }
            // A trial that borrowed is dropped with scratch. Otherwise the blocks from i up to k,
            // the ones the trial touched, are copied back. For 100 / 7, shifts 3, 2 and 1 succeed:
            // 100 - 56 - 28 - 14 leaves 2, and the quotient bits make 14.
            if (!borrow) {
                q.blk[i] |= (Blk(1) << s);
                while (k > i) {
                    k--;
                    blk[k] = scratch[k];
                }
            }
        }
    }
    if (q.blk[q.len - 1] == 0) {
        q.len--;
    }
    zapLeadingZeros();
}

unsigned short BigUnsigned::toUnsignedShort() const {
    if (len == 0) {
        return 0;
    }
    if (len == 1 && blk[0] <= 0xFFFFu) {
        return static_cast<unsigned short>(blk[0]);
    }
    throw kTooBig;
}

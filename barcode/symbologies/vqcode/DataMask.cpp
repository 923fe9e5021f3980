/*
 * Computes 32 sector and ring patterns and removes one of them from the data bits of a symbol.
 * unmaskDataBits walks the data modules and asks dataMaskBit about each position, so the bit order
 * must follow the same walk.
 */
#include "barcode/symbologies/vqcode/DataMask.h"

namespace bcode {
namespace vqcode {

namespace {

bool even(int x) { return x % 2 == 0; }
// Defined through even because the remainder of a negative odd number is -1, not 1. Mask 17 needs
// this: at ring 0 it works on b - 1 = -1.
bool odd(int x) { return !even(x); }

}  // namespace

bool dataMaskBit(int t, int sector, int ring) {
    const int a = sector;
    const int b = ring;
    // Between two conditions, != acts as an exclusive or: a module flips when exactly one of them
    // holds.
    switch (t) {
        case 0: return (a >= 10 && a <= 50) != even(a + b);
        case 1: return ((a + b) % 3 == 0) != (a <= 50);
        case 2: return even(a + b) != (a % 4 != 0);
        case 3: return (a % 3 != 0) != even(a + b);
        case 4: return ((a + b) % 3 == 0) != even(a);
        case 5: return even(a + b) != (b > 4);
        case 6: return (a * b % 6 == 0) != (a % 3 != 0);
        // Sectors stop at 71, so only the bits worth 2, 8 and 64 can match. Sector 2 matches,
        // sector 4 does not.
        case 7: return ((a & 458) != 0) != even(b);
        // The remainder applies to the product: sector 5 and ring 4 give 20 + 2 = 22, which is
        // even, and as 5 is no multiple of 3 the module stays unflipped.
        case 8: return (a % 3 != 0) != even(a * b + a * b % 3);
        case 9: return (a % 3 != 0) != ((a + b) % 3 == 0);
        case 10: return (a > 50) != even(b);
        case 11: return a <= 50;
        case 12: return ((a + b) % 3 == 0) != (a % 4 != 0);
        case 13: return even(a + b);
        case 14: return (a * b % 6 != 0) != even(b);
        case 15: return even(b / 2 + a / 3);
        case 16: return ((a + b) % 3 != 0) != odd(a / 3);
        case 17: return odd((a / 3) ^ (b - 1));
        case 18: return odd((b / 2 + a / 3) ^ (a + b));
        case 19: return even(a * b + a * b % 3) != (b < 5);
        case 20: return even(b / 2 + a / 3) != ((a / 3) % 3 == 0);
        case 21: return odd(b) != (even(a) && (b < 5 || a < 10));
        case 22: return ((a + b) % 3 == 0) != ((a / 3) % 3 == 0);
        case 23: return (a % 3 == 0) != even(b / 2 + a / 3);
        case 24: return even(a + b) != (a > 9);
        case 25: return (a % 3 != 0) != even(a + b + (a + b) % 3);
        case 26: return (a >= 10 && a <= 50) != even(b / 2 + a / 3);
        case 27: return (a * b % 6 == 0) != ((a + b) % 3 == 0);
        case 28: return even(a + b + a * b % 3) != (a % 4 != 0);
        case 29: return even(a * b + a * b % 3);
        case 30: return even(b / 2 + a / 3) != (a % 4 != 0);
        case 31: return odd((b / 2 + a / 3) ^ (a + b + a * b % 3));
        default: return false;
    }
}

void unmaskDataBits(ArrayRef<int> dataBits, int maskNumber, ArrayRef<int> out, const Version::SectorMasks& masks) {
    // The shorter array sets the limit, so neither is overrun.
    const int n = dataBits.size() < out.size() ? dataBits.size() : out.size();
    int i = 0;
    for (int sector = 0; sector < kSectors && i < n; ++sector) {
        for (int ring = 0; ring < kRings && i < n; ++ring) {
            // The shift binds tighter than the &. A skipped module does not advance i: with mask
            // bits 0 and 2 set, rings 0 and 2 take two neighbouring data bits.
            if ((masks[static_cast<size_t>(sector)] >> ring & 1) == 0) {
                continue;
            }
            out[i] = dataBits[i] ^ (dataMaskBit(maskNumber, sector, ring) ? 1 : 0);
            ++i;
        }
    }
}

}  // namespace vqcode
}  // namespace bcode

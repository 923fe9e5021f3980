/*
 * Reads numbers of up to 32 bits from a byte array, with the position held as a byte index plus
 * the bits already used in that byte. A read first finishes a partly used byte, then takes whole
 * bytes, then the top bits of the next one.
 */
#include "barcode/core/common/BitSource.h"

#include <cstdint>
#include <string>

namespace bcode {

BitSource::BitSource(ArrayRef<char> bytes) : bytes(bytes), byteOffset(0), bitOffset(0) {}

int BitSource::remainingBits() const { return 8 * (bytes.size() - byteOffset) - bitOffset; }

int BitSource::readBits(int numBits, ErrorHandler& err) {
    // As unsigned, a negative count becomes huge and fails the same test as one above 32.
    const unsigned wanted = static_cast<unsigned>(numBits);
    const int remaining = remainingBits();
    if (wanted > 32u || wanted > static_cast<unsigned>(remaining < 0 ? 0 : remaining)) {
        err = IllegalArgumentErrorHandler(std::to_string(numBits));
        return -1;
    }

    uint32_t result = 0;
    int left = numBits;
    auto byteAt = [this](int index) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[index])); };

    if (bitOffset > 0) {
        const int bitsLeftInByte = 8 - bitOffset;
        const int toRead = left < bitsLeftInByte ? left : bitsLeftInByte;
        const int bitsToNotRead = bitsLeftInByte - toRead;
        // With bitOffset 3 and 2 bits wanted, 3 low bits stay unread and the mask is 0x18.
        const uint32_t mask = (0xFFu >> (8 - toRead)) << bitsToNotRead;
        result = (byteAt(byteOffset) & mask) >> bitsToNotRead;
        left -= toRead;
        bitOffset += toRead;
        if (bitOffset == 8) {
            bitOffset = 0;
            ++byteOffset;
        }
    }

    if (left > 0) {
        while (left >= 8) {
            result = (result << 8) | byteAt(byteOffset);
            ++byteOffset;
            left -= 8;
        }
        if (left > 0) {
            const int bitsToNotRead = 8 - left;
            const uint32_t mask = (0xFFu >> bitsToNotRead) << bitsToNotRead;
            result = (result << left) | ((byteAt(byteOffset) & mask) >> bitsToNotRead);
            // bitOffset is 0 before this, because any partial byte was used up above.
            bitOffset += left;
        }
    }
    return static_cast<int>(result);
}

}  // namespace bcode

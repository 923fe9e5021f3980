/*
 * Defines the segment modes and finds one by its 4-bit indicator. A bit-stream reader takes the
 * mode from forBits and then asks it how many bits of character count follow for the symbol's
 * version.
 */
#include "barcode/symbologies/qrcode/decoder/Mode.h"

#include <string>

#include "barcode/symbologies/qrcode/decoder/Version.h"

namespace bcode {
namespace qrcode {

// The three widths are for versions up to 9, 10 to 26, and 27 up. A width of 0 means that the mode
// has no character count.
Mode Mode::TERMINATOR(0, 0, 0, 0x00, "TERMINATOR");
Mode Mode::NUMERIC(10, 12, 14, 0x01, "NUMERIC");
Mode Mode::ALPHANUMERIC(9, 11, 13, 0x02, "ALPHANUMERIC");
Mode Mode::STRUCTURED_APPEND(0, 0, 0, 0x03, "STRUCTURED_APPEND");
Mode Mode::BYTE(8, 16, 16, 0x04, "BYTE");
Mode Mode::FNC1_FIRST_POSITION(0, 0, 0, 0x05, "FNC1_FIRST_POSITION");
Mode Mode::ECI(0, 0, 0, 0x07, "ECI");
Mode Mode::KANJI(8, 10, 12, 0x08, "KANJI");
Mode Mode::FNC1_SECOND_POSITION(0, 0, 0, 0x09, "FNC1_SECOND_POSITION");
Mode Mode::HANZI(8, 10, 12, 0x0D, "HANZI");

Mode::Mode(int cbv0_9, int cbv10_26, int cbv27, int bits, const char* name)
    : characterCountBitsForVersions0To9(cbv0_9),
      characterCountBitsForVersions10To26(cbv10_26),
      characterCountBitsForVersions27AndHigher(cbv27),
      bits(bits),
      name(name) {}

Mode& Mode::forBits(int bits, ErrorHandler& err) {
    switch (bits) {
        case 0x0: return TERMINATOR;
        case 0x1: return NUMERIC;
        case 0x2: return ALPHANUMERIC;
        case 0x3: return STRUCTURED_APPEND;
        case 0x4: return BYTE;
        case 0x5: return FNC1_FIRST_POSITION;
        case 0x7: return ECI;
        case 0x8: return KANJI;
        case 0x9: return FNC1_SECOND_POSITION;
        case 0xD: return HANZI;
        // The 4-bit values 0x6, 0xA to 0xC, 0xE and 0xF end up here; the caller must check err to
        // tell them from a real terminator.
        default:
            err = ReaderErrorHandler("Illegal mode bits: " + std::to_string(bits));
            return TERMINATOR;
    }
}

int Mode::getCharacterCountBits(const Version* version) const {
    return getCharacterCountBits(version->getVersionNumber());
}

int Mode::getCharacterCountBits(int number) const {
    // Version 0 falls into the first group too. NUMERIC, for example, uses 10 bits at version 9,
    // 12 at version 10 and 14 at version 27.
    if (number <= 9) {
        return characterCountBitsForVersions0To9;
    }
    if (number <= 26) {
        return characterCountBitsForVersions10To26;
    }
    return characterCountBitsForVersions27AndHigher;
}

}  // namespace qrcode
}  // namespace bcode

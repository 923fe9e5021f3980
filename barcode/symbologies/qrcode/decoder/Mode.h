#pragma once

#include <string>

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {
namespace qrcode {

class Version;

// A segment mode of the QR bit stream: its 4-bit indicator and the width of
// the character count that follows it, which grows with the version. The
// ten records are process-wide and compared by identity.
class Mode {
public:
    static Mode TERMINATOR;
    static Mode NUMERIC;
    static Mode ALPHANUMERIC;
    static Mode STRUCTURED_APPEND;
    static Mode BYTE;
    static Mode FNC1_FIRST_POSITION;
    static Mode ECI;
    static Mode KANJI;
    static Mode FNC1_SECOND_POSITION;
    // Chinese characters of GB2312 (indicator 1101).
    static Mode HANZI;

    // The mode of a 4-bit indicator. Indicators without a mode report
    // "Illegal mode bits: <n>" and yield TERMINATOR, which ends the stream.
    static Mode& forBits(int bits, ErrorHandler& err);

    // Count-field width for the version: versions 0 to 9, 10 to 26, 27 up.
    int getCharacterCountBits(const Version* version) const;
    // The same by version number, for the own round code, whose versions are
    // its own records.
    int getCharacterCountBits(int versionNumber) const;
    int getBits() const { return bits; }
    std::string getName() const { return name; }

    Mode(const Mode&) = delete;
    Mode& operator=(const Mode&) = delete;

private:
    Mode(int cbv0_9, int cbv10_26, int cbv27, int bits, const char* name);

    int characterCountBitsForVersions0To9;
    int characterCountBitsForVersions10To26;
    int characterCountBitsForVersions27AndHigher;
    int bits;
    std::string name;
};

}  // namespace qrcode
}  // namespace bcode

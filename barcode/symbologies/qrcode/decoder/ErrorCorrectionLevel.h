#pragma once

#include <string>

#include "barcode/core/common/ErrorHandler.h"

namespace bcode {
namespace qrcode {

// One of the four QR error-correction levels. The four records are
// process-wide constants compared by identity.
class ErrorCorrectionLevel {
public:
    static ErrorCorrectionLevel L;
    static ErrorCorrectionLevel M;
    static ErrorCorrectionLevel Q;
    static ErrorCorrectionLevel H;

    // Indexed by the level's two format-information bits: M, L, H, Q.
    static ErrorCorrectionLevel* const FOR_BITS[];
    static const int N_LEVELS;

    // bits 0 .. 3 select FOR_BITS[bits]; anything else reports "Ellegal error
    // correction level bits" and yields M.
    static ErrorCorrectionLevel& forBits(int bits, ErrorHandler& err);

    // L, M, Q, H are 0 .. 3: the index into a version's block tables.
    int ordinal() const { return ordinal_; }
    int bits() const { return bits_; }
    const std::string& name() const { return name_; }

    ErrorCorrectionLevel(const ErrorCorrectionLevel&) = delete;
    ErrorCorrectionLevel& operator=(const ErrorCorrectionLevel&) = delete;

private:
    ErrorCorrectionLevel(int ordinal, int bits, const char* name) : ordinal_(ordinal), bits_(bits), name_(name) {}

    int ordinal_;
    int bits_;
    std::string name_;
};

}  // namespace qrcode
}  // namespace bcode

/*
 * Packs the options of a decode call into one 32-bit word, with format bits low and two switches
 * above them, plus a few separate fields. The presets are built through addFormat and operator|
 * during static initialization, so those two must work before main starts. Format queries and
 * updates share one range check, which keeps a format value from reaching the switch bits.
 */
#include "barcode/core/common/ReaderHints.h"

#include <initializer_list>

#include "barcode/core/common/Diagnostics.h"

namespace bcode {
namespace {

bool isKnownFormat(BarcodeFormat format) {
    const int value = static_cast<int>(format);
    return value >= 1 && value < BARCODE_FORMAT_COUNT;
}

ReaderHints hintsOf(std::initializer_list<BarcodeFormat> formats) {
    ReaderHints hints;
    for (BarcodeFormat format : formats) {
        hints.addFormat(format);
    }
    return hints;
}

}  // namespace

// Built in this order: each combined preset unites the one before it.
const ReaderHints ReaderHints::PRODUCT_HINT = hintsOf({BarcodeFormat::EAN_8, BarcodeFormat::EAN_13,
                                                       BarcodeFormat::RSS_14, BarcodeFormat::UPC_A,
                                                       BarcodeFormat::UPC_E});
const ReaderHints ReaderHints::ONED_HINT =
    hintsOf({BarcodeFormat::CODABAR, BarcodeFormat::CODE_39, BarcodeFormat::CODE_93,
             BarcodeFormat::CODE_128, BarcodeFormat::ITF, BarcodeFormat::CODE_25}) |
    ReaderHints::PRODUCT_HINT;
const ReaderHints ReaderHints::DEFAULT_HINT =
    ReaderHints::ONED_HINT | hintsOf({BarcodeFormat::QR_CODE, BarcodeFormat::DATA_MATRIX,
                                      BarcodeFormat::AZTEC, BarcodeFormat::PDF_417});

ReaderHints::ReaderHints() : flags(0), scoreValue(0), videoMode(0), aiFlag(0) {}

void ReaderHints::addFormat(BarcodeFormat format) {
    if (!isKnownFormat(format)) {
        diagnostic("Unrecognizd barcode format");
        return;
    }
    // A format's number is its bit position: 1 sets 0x2, and 19, the highest, sets 0x80000, well
    // below CHECK_FLAG at bit 25.
    flags |= 1u << static_cast<int>(format);
}

bool ReaderHints::containsFormat(BarcodeFormat format) const {
    if (!isKnownFormat(format)) {
        return false;
    }
    return (flags & (1u << static_cast<int>(format))) != 0;
}

void ReaderHints::setCheckFlag(bool on) {
    if (on) {
        flags |= CHECK_FLAG;
    } else {
        flags &= ~CHECK_FLAG;
    }
}

bool ReaderHints::getCheckFlag() const { return (flags & CHECK_FLAG) != 0; }

void ReaderHints::setThorough(bool on) {
    if (on) {
        flags |= THOROUGH_FLAG;
    } else {
        flags &= ~THOROUGH_FLAG;
    }
}

// Bit 31 is the sign bit of the signed view, so the value is negative exactly when THOROUGH_FLAG
// is set.
bool ReaderHints::isThorough() const { return static_cast<int32_t>(flags) < 0; }

void ReaderHints::setVideoMode(bool on) { videoMode = on ? 1 : 0; }

bool ReaderHints::isVideoMode() const { return videoMode != 0; }

void ReaderHints::setAiFlag(bool on) { aiFlag = on ? 1 : 0; }

bool ReaderHints::getAiFlag() const { return aiFlag != 0; }

Ref<Counted> ReaderHints::getAttachedObject() const { return attachedObject; }

void ReaderHints::setAttachedObject(Ref<Counted> object) { attachedObject = object; }

ReaderHints ReaderHints::operator|(const ReaderHints& other) const {
    ReaderHints united(*this);
    // The switches live in the same word, so CHECK_FLAG or THOROUGH_FLAG set on either side
    // survives, while video mode or a tag set only on the right is lost.
    united.flags |= other.flags;
    return united;
}

}  // namespace bcode

/*
 * Gives readers fallbacks for what they do not override: a default-hint decode run under an
 * exception guard, and fixed answers backed by no state.
 */
#include "barcode/core/common/Reader.h"

#include "barcode/core/common/ExceptionGuard.h"

namespace bcode {

Ref<Result> Reader::decodeDefault(Ref<BinaryBitmap> image) {
    ErrorHandler ignored;
    return catchToHandler(ignored, Ref<Result>(),
                          [&]() { return decode(image, ReaderHints::DEFAULT_HINT, nullptr); });
}

std::string Reader::name() const { return "unknow"; }

int Reader::getDecodeSerial() const { return 0; }

// The serial is dropped, so getDecodeSerial still gives 0.
void Reader::setDecodeSerial(int) {}

float Reader::getScore() const { return 0.0f; }

bool Reader::getScoreInfo(ScoreInfo** info) {
    if (info != nullptr) {
        *info = nullptr;
    }
    return false;
}

}  // namespace bcode

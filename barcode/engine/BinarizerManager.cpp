/*
 * Maps the current position in a fixed list of kinds to a new binarizer; creating one leaves the
 * position alone, and it moves on when the caller asks.
 */
#include "barcode/engine/BinarizerManager.h"

#include "barcode/core/common/FastWindowBinarizer.h"
#include "barcode/core/common/HybridBinarizer.h"
#include "barcode/core/common/SimpleAdaptiveBinarizer.h"

BinarizerManager::BinarizerManager() : kinds_{HYBRID, FAST_WINDOW, SIMPLE_ADAPTIVE}, index_(0) {}

bcode::Ref<bcode::Binarizer> BinarizerManager::CreateBinarizer(bcode::Ref<bcode::LuminanceSource> source) const {
    switch (kinds_[index_]) {
        case FAST_WINDOW:
            return bcode::Ref<bcode::Binarizer>(new bcode::FastWindowBinarizer(source));
        case SIMPLE_ADAPTIVE:
            return bcode::Ref<bcode::Binarizer>(new bcode::SimpleAdaptiveBinarizer(source));
        case HYBRID:
        default:
            return bcode::Ref<bcode::Binarizer>(new bcode::HybridBinarizer(source));
    }
}

// Returns the kind at the current position, not the position itself.
int BinarizerManager::CurrentIndex() const { return kinds_[index_]; }

// From the last position the step wraps: (2 + 1) % 3 is 0.
void BinarizerManager::Next() { index_ = (index_ + 1) % kinds_.size(); }

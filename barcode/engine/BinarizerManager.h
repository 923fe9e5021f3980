#pragma once

#include <vector>

#include "barcode/core/common/Binarizer.h"
#include "barcode/core/common/LuminanceSource.h"
#include "barcode/core/common/Ref.h"

// Chooses the binarizer of the engine's next decode attempt and moves on to
// the next kind after a failed one: HYBRID, FAST_WINDOW, SIMPLE_ADAPTIVE,
// then back to HYBRID. The position carries over between attempts, scale
// steps and scans of one engine.
class BinarizerManager {
public:
    static constexpr int HYBRID = 0;
    static constexpr int FAST_WINDOW = 1;
    static constexpr int SIMPLE_ADAPTIVE = 2;

    BinarizerManager();

    // A new binarizer of the current kind over `source` (an unknown kind
    // makes a hybrid one).
    bcode::Ref<bcode::Binarizer> CreateBinarizer(bcode::Ref<bcode::LuminanceSource> source) const;
    int CurrentIndex() const;
    void Next();

private:
    std::vector<int> kinds_;
    size_t index_;
};

#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/GenericGF.h"
#include "barcode/core/common/GenericGFPoly.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

// Corrects the codewords of one error-correction block in place (errors only,
// no erasures): syndromes, extended Euclid for the locator and evaluator,
// Chien search for the positions, Forney for the values. Up to twoS / 2 wrong
// codewords are corrected in a block with twoS check codewords.
class ReedSolomonDecoder {
public:
    // The decoder holds the field its owner built for it; it is the field's
    // only long-lived holder.
    explicit ReedSolomonDecoder(Ref<GenericGF> field);

    // received: one element per codeword (0 .. size - 1), data first, then
    // the twoS check codewords. On success the wrong entries are corrected in
    // the caller's array and the handler is untouched; on failure the handler
    // carries the reason.
    void decode(ArrayRef<int> received, int twoS, ErrorHandler& err);

    // {sigma (error locator), omega (error evaluator)}, or empty on failure.
    std::vector<Ref<GenericGFPoly>> runEuclideanAlgorithm(Ref<GenericGFPoly> a, Ref<GenericGFPoly> b, int R,
                                                          ErrorHandler& err);
    ArrayRef<int> findErrorLocations(Ref<GenericGFPoly> errorLocator, ErrorHandler& err);
    ArrayRef<int> findErrorMagnitudes(Ref<GenericGFPoly> errorEvaluator, ArrayRef<int> errorLocations,
                                      ErrorHandler& err);

private:
    bool syndromesVanish(ArrayRef<int> codewords, int twoS, ErrorHandler& err);

    Ref<GenericGF> field;
};

}  // namespace bcode

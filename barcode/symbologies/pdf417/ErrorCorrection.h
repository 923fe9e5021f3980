#pragma once

#include <vector>

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/core/common/ModulusGF.h"
#include "barcode/core/common/ModulusPoly.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {

// Reed-Solomon correction of one PDF417 symbol's codewords over the integers
// modulo 929 (generator 3, check polynomial roots 3^1 .. 3^k): syndromes, the
// extended Euclidean algorithm for the error locator and evaluator, a Chien
// search for the positions and Forney's formula for the values. Errors only:
// up to k / 2 wrong codewords are corrected.
class ErrorCorrection : public Counted {
public:
    ErrorCorrection();
    ~ErrorCorrection() override;

    ErrorCorrection(const ErrorCorrection&) = delete;
    ErrorCorrection& operator=(const ErrorCorrection&) = delete;

    // received: every codeword of the symbol, data first and the
    // ecCodewordCount check codewords last. On success wrong entries are
    // corrected in the caller's array; on failure the handler carries the
    // reason and the array is left as it came. The erasure list is accepted
    // and not needed: an erased codeword is corrected like any other error.
    void decode(ArrayRef<int> received, int ecCodewordCount, ArrayRef<int> erasures, ErrorHandler& err);

    // {sigma (error locator), omega (error evaluator)}, or empty on failure.
    std::vector<Ref<ModulusPoly>> euclideanLocatorEvaluator(Ref<ModulusPoly> a, Ref<ModulusPoly> b, int R,
                                                            ErrorHandler& err);
    // The error locators (inverses of sigma's roots), as many as sigma's
    // degree; empty on failure.
    ArrayRef<int> chienSearch(Ref<ModulusPoly> errorLocator, ErrorHandler& err);
    // The value to subtract at each location; empty on failure.
    ArrayRef<int> forneyErrorValues(Ref<ModulusPoly> errorEvaluator, Ref<ModulusPoly> errorLocator,
                                    ArrayRef<int> errorLocations, ErrorHandler& err);

private:
    bool syndromesVanish(const Ref<ModulusPoly>& received, int ecCodewordCount) const;

    ModulusGF field;
};

}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

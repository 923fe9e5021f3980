#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

class GenericGF;

// An immutable polynomial over a GenericGF. Coefficients are stored highest
// degree first; the first one is non-zero except in the constant 0, which has
// exactly one coefficient. The field is not owned: it outlives every
// polynomial made over it (the field owns its own 0 and 1, so owning it back
// would make a cycle).
class GenericGFPoly : public Counted {
public:
    // Strips leading zeros; an array of zeros becomes the field's 0. An empty
    // array reports "need coefficients" and leaves the polynomial without
    // coefficients.
    GenericGFPoly(GenericGF& field, ArrayRef<int> coefficients, ErrorHandler& err);

    ArrayRef<int> getCoefficients() const { return coefficients; }
    int getDegree() const { return coefficients.size() - 1; }
    bool isZero() const { return coefficients[0] == 0; }
    // Coefficient of x^degree; degree must lie in 0 .. getDegree().
    int getCoefficient(int degree) const { return coefficients[coefficients.size() - 1 - degree]; }
    int evaluateAt(int a) const;

    // Each returns an empty Ref when the handler carries an error afterwards.
    Ref<GenericGFPoly> addOrSubtract(Ref<GenericGFPoly> other, ErrorHandler& err);
    Ref<GenericGFPoly> multiply(Ref<GenericGFPoly> other, ErrorHandler& err);
    Ref<GenericGFPoly> multiply(int scalar, ErrorHandler& err);
    Ref<GenericGFPoly> multiplyByMonomial(int degree, int coefficient, ErrorHandler& err);

private:
    GenericGF& field;
    ArrayRef<int> coefficients;
};

}  // namespace bcode

#pragma once

#include "barcode/core/common/ArrayRef.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {

class ModulusGF;

// An immutable polynomial over a ModulusGF. Coefficients are stored highest
// degree first; the first one is non-zero except in the zero polynomial,
// which has exactly the one coefficient 0. The field is not owned (it owns
// its own 0 and 1, so owning it back would make a cycle); two polynomials
// work together only when they point to the same field object.
class ModulusPoly : public Counted {
public:
    // Strips leading zeros; an array of zeros becomes the field's 0. An empty
    // array reports "no coefficients!" and leaves the polynomial without
    // coefficients, which the caller must not use.
    ModulusPoly(ModulusGF& field, ArrayRef<int> coefficients, ErrorHandler& err);

    ArrayRef<int> getCoefficients() const { return coefficients; }
    int getDegree() const { return coefficients.size() - 1; }
    bool isZero() const { return coefficients.size() == 0 || coefficients[0] == 0; }
    // Coefficient of x^degree; 0 for a degree the polynomial does not have.
    int getCoefficient(int degree) const;
    int evaluateAt(int a) const;

    // Each returns an empty Ref when the handler carries an error afterwards.
    Ref<ModulusPoly> add(Ref<ModulusPoly> other, ErrorHandler& err);
    Ref<ModulusPoly> subtract(Ref<ModulusPoly> other, ErrorHandler& err);
    Ref<ModulusPoly> multiply(Ref<ModulusPoly> other, ErrorHandler& err);
    Ref<ModulusPoly> multiply(int scalar, ErrorHandler& err);
    Ref<ModulusPoly> multiplyByMonomial(int degree, int coefficient, ErrorHandler& err);
    Ref<ModulusPoly> negative(ErrorHandler& err);

private:
    // Wraps a freshly computed coefficient array; empty on error.
    Ref<ModulusPoly> make(ArrayRef<int> values, ErrorHandler& err);

    ModulusGF* field;
    ArrayRef<int> coefficients;
};

}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

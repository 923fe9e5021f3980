/*
 * Does polynomial arithmetic over a prime field, leaving the operands unchanged. Newly computed
 * coefficients go through make() to the constructor, which strips leading zeros, so isZero() and
 * getDegree() can rely on the first coefficient. Operations with a trivial outcome return an
 * existing polynomial instead: this one, the other operand or the field's zero. Methods that take
 * a second polynomial first check that both point to the same field object.
 */
#include "barcode/core/common/ModulusPoly.h"

#include <utility>

#include "barcode/core/common/ModulusGF.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {

namespace {

const char kFieldMismatch[] = "ModulusPolys do not have same ModulusGF field";

}  // namespace

ModulusPoly::ModulusPoly(ModulusGF& field, ArrayRef<int> coefficients, ErrorHandler& err) : field(&field) {
    const int count = coefficients.size();
    if (count == 0) {
        err = IllegalArgumentErrorHandler("no coefficients!");
        return;
    }
    // A lone coefficient is kept even when it is 0, as that is the form of the zero polynomial.
    if (count == 1 || coefficients[0] != 0) {
        this->coefficients = coefficients;
        return;
    }
    int firstNonZero = 1;
    while (firstNonZero < count && coefficients[firstNonZero] == 0) {
        firstNonZero++;
    }
    if (firstNonZero == count) {
        // The field's own zero is still being built while its constructor
        // makes it, so a fresh {0} stands in for its coefficients.
        ArrayRef<int> zero(1);
        zero[0] = 0;
        this->coefficients = zero;
        return;
    }
    // {0, 0, 5, 2} has firstNonZero = 2 and becomes {5, 2}.
    ArrayRef<int> stripped(count - firstNonZero);
    for (int i = 0; i < stripped.size(); i++) {
        stripped[i] = coefficients[firstNonZero + i];
    }
    this->coefficients = stripped;
}

int ModulusPoly::getCoefficient(int degree) const {
    const int count = coefficients.size();
    if (degree < 0 || degree >= count) {
        return 0;
    }
    // In {3, 0, 5}, which is 3x^2 + 5, degree 2 is at index 0 and degree 0 at index 2.
    return coefficients[count - 1 - degree];
}

int ModulusPoly::evaluateAt(int a) const {
    const int count = coefficients.size();
    if (a == 0) {
        return getCoefficient(0);
    }
    if (a == 1) {
        int result = 0;
        for (int i = 0; i < count; i++) {
            result = field->add(result, coefficients[i]);
        }
        return result;
    }
    // Horner's scheme: {3, 0, 5} at a = 2 goes 3, then 2 * 3 + 0 = 6, then 2 * 6 + 5 = 17.
    int result = count > 0 ? coefficients[0] : 0;
    for (int i = 1; i < count; i++) {
        result = field->add(field->multiply(a, result), coefficients[i]);
    }
    return result;
}

Ref<ModulusPoly> ModulusPoly::make(ArrayRef<int> values, ErrorHandler& err) {
    Ref<ModulusPoly> result(new ModulusPoly(*field, values, err));
    // The handler is tested as a whole, so an error it already carried also gives an empty result.
    if (err.failed()) {
        return Ref<ModulusPoly>();
    }
    return result;
}

Ref<ModulusPoly> ModulusPoly::add(Ref<ModulusPoly> other, ErrorHandler& err) {
    if (!other || field != other->field) {
        err = IllegalArgumentErrorHandler(kFieldMismatch);
        return Ref<ModulusPoly>();
    }
    if (isZero()) {
        return other;
    }
    if (other->isZero()) {
        return Ref<ModulusPoly>(this);
    }
    ArrayRef<int> smaller = coefficients;
    ArrayRef<int> larger = other->coefficients;
    if (smaller.size() > larger.size()) {
        std::swap(smaller, larger);
    }
    ArrayRef<int> sum(larger.size());
    const int lengthDiff = larger.size() - smaller.size();
    // Both arrays end at degree 0, so the longer one's extra leading terms are copied and the rest
    // is added. Modulo 929, {1, 2} + {928, 5} gives {0, 7}, which make() shortens to {7}.
    for (int i = 0; i < lengthDiff; i++) {
        sum[i] = larger[i];
    }
    for (int i = lengthDiff; i < larger.size(); i++) {
        sum[i] = field->add(smaller[i - lengthDiff], larger[i]);
    }
    return make(sum, err);
}

Ref<ModulusPoly> ModulusPoly::subtract(Ref<ModulusPoly> other, ErrorHandler& err) {
    if (!other || field != other->field) {
        err = IllegalArgumentErrorHandler(kFieldMismatch);
        return Ref<ModulusPoly>();
    }
    if (other->isZero()) {
        return Ref<ModulusPoly>(this);
    }
    Ref<ModulusPoly> negated = other->negative(err);
    if (err.failed()) {
        return Ref<ModulusPoly>();
    }
    return add(negated, err);
}

Ref<ModulusPoly> ModulusPoly::negative(ErrorHandler& err) {
    const int count = coefficients.size();
    ArrayRef<int> negated(count);
    for (int i = 0; i < count; i++) {
        // Stays in range: modulo 929, 5 becomes 924 and 0 stays 0.
        negated[i] = field->subtract(0, coefficients[i]);
    }
    return make(negated, err);
}

Ref<ModulusPoly> ModulusPoly::multiply(Ref<ModulusPoly> other, ErrorHandler& err) {
    if (!other || field != other->field) {
        err = IllegalArgumentErrorHandler(kFieldMismatch);
        return Ref<ModulusPoly>();
    }
    if (isZero() || other->isZero()) {
        return field->getZero();
    }
    const ArrayRef<int> a = coefficients;
    const ArrayRef<int> b = other->coefficients;
    // Degrees add, so the length is one less than the sum of both lengths. The accumulation counts
    // on a new array holding zeros; {1, 2} * {1, 3} gives {1, 3 + 2, 6} = {1, 5, 6}.
    ArrayRef<int> product(a.size() + b.size() - 1);
    for (int i = 0; i < a.size(); i++) {
        for (int j = 0; j < b.size(); j++) {
            product[i + j] = field->add(product[i + j], field->multiply(a[i], b[j]));
        }
    }
    return make(product, err);
}

Ref<ModulusPoly> ModulusPoly::multiply(int scalar, ErrorHandler& err) {
    if (scalar == 0) {
        return field->getZero();
    }
    if (scalar == 1) {
        return Ref<ModulusPoly>(this);
    }
    const int count = coefficients.size();
    ArrayRef<int> product(count);
    for (int i = 0; i < count; i++) {
        product[i] = field->multiply(coefficients[i], scalar);
    }
    return make(product, err);
}

Ref<ModulusPoly> ModulusPoly::multiplyByMonomial(int degree, int coefficient, ErrorHandler& err) {
    if (degree < 0) {
        err = IllegalArgumentErrorHandler("negative degree!");
        return Ref<ModulusPoly>();
    }
    if (coefficient == 0) {
        return field->getZero();
    }
    const int count = coefficients.size();
    // The extra entries at the end are counted on to be 0 and raise each power: {3, 1} times 2x^2
    // gives {6, 2, 0, 0}.
    ArrayRef<int> product(count + degree);
    for (int i = 0; i < count; i++) {
        product[i] = field->multiply(coefficients[i], coefficient);
    }
    return make(product, err);
}

}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

#pragma once

#include <vector>

#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {

class ModulusPoly;

// The prime field of the integers modulo `modulus` (929 for PDF417), with
// exponent and logarithm tables for one generator. Unlike the GF(2^m) fields
// it is held by value inside its owner; the polynomials made over it keep a
// plain pointer back, so the owner must outlive them. Elements are plain ints
// in 0 .. modulus - 1 and are not range-checked: callers pass reduced values.
// It lives with the other Galois fields of the core; its namespace is that of
// PDF417's error correction, its only user so far.
class ModulusGF {
public:
    // Builds both tables and the constant polynomials 0 and 1; the handler
    // goes to the polynomial constructors (which cannot fail for them).
    ModulusGF(int modulus, int generator, ErrorHandler& err);
    ~ModulusGF();

    ModulusGF(const ModulusGF&) = delete;
    ModulusGF& operator=(const ModulusGF&) = delete;

    // New references to the shared constant polynomials 0 and 1.
    Ref<ModulusPoly> getZero() const;
    Ref<ModulusPoly> getOne() const;
    // coefficient * x^degree; the shared zero for coefficient 0, an empty
    // reference with "monomial: degree < 0!" for a negative degree.
    Ref<ModulusPoly> buildMonomial(int degree, int coefficient, ErrorHandler& err);

    int add(int a, int b) const { return (a + b) % modulus; }
    int subtract(int a, int b) const { return (modulus + a - b) % modulus; }
    // generator^a for a in 0 .. modulus - 1.
    int exp(int a) const { return expTable[static_cast<size_t>(a)]; }
    // Discrete logarithm; 0 has none ("log of zero!", -1).
    int log(int a, ErrorHandler& err) const;
    // Multiplicative inverse; 0 has none ("inverse of zero!", -1).
    int inverse(int a, ErrorHandler& err) const;
    int multiply(int a, int b) const;

    int getSize() const { return modulus; }

private:
    // Declared in this order so that destruction releases one, zero, then
    // the log table and the exp table.
    std::vector<int> expTable;
    std::vector<int> logTable;
    Ref<ModulusPoly> zero;
    Ref<ModulusPoly> one;
    int modulus;
};

}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

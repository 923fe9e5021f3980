#pragma once

#include <vector>

#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {

class GenericGFPoly;

// The field GF(2^m) a Reed-Solomon code computes in, given by its primitive
// polynomial (with the x^m term), its number of elements and the exponent of
// the first root of the code's generator polynomial. Every decoder builds its
// own field; it never changes after construction.
class GenericGF : public Counted {
public:
    // Builds both tables and the constant polynomials 0 and 1 at once. The
    // handler is handed to the two polynomial constructors.
    GenericGF(int primitive, int size, int generatorBase, ErrorHandler& err);
    ~GenericGF() override;

    GenericGF(const GenericGF&) = delete;
    GenericGF& operator=(const GenericGF&) = delete;

    // New references to the shared constant polynomials 0 and 1.
    Ref<GenericGFPoly> getZero() const;
    Ref<GenericGFPoly> getOne() const;
    // coefficient * x^degree; the shared zero when coefficient is 0.
    Ref<GenericGFPoly> buildMonomial(int degree, int coefficient, ErrorHandler& err);

    static int addOrSubtract(int a, int b) { return a ^ b; }
    // alpha^a; a must lie in 0 .. size - 1.
    int exp(int a) const { return expTable[static_cast<size_t>(a)]; }
    // Discrete logarithm; a must lie in 1 .. size - 1 (0 reports an error).
    int log(int a, ErrorHandler& err) const;
    int inverse(int a, ErrorHandler& err) const;
    // Product of two elements, both in 0 .. size - 1.
    int multiply(int a, int b) const;

    int getSize() const { return size; }
    int getGeneratorBase() const { return generatorBase; }

private:
    // Declared in this order so that destruction releases one, then zero,
    // then the tables.
    std::vector<int> expTable;
    std::vector<int> logTable;
    Ref<GenericGFPoly> zero;
    Ref<GenericGFPoly> one;
    int size;
    int primitive;
    int generatorBase;
};

}  // namespace bcode

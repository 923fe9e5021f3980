/*
 * Repairs a block of codewords by algebra over a finite field, or refuses it with a reason in the
 * handler. decode computes the syndromes, returns at once if they are all zero, and otherwise
 * passes them to runEuclideanAlgorithm; its two polynomials feed findErrorLocations and then
 * findErrorMagnitudes, whose values come back in the order of the locations. The fixes are applied
 * to a copy, checked by syndromesVanish and only then written back.
 */
#include "barcode/core/common/ReedSolomonDecoder.h"

#include <utility>

namespace bcode {

ReedSolomonDecoder::ReedSolomonDecoder(Ref<GenericGF> field) : field(std::move(field)) {}

void ReedSolomonDecoder::decode(ArrayRef<int> received, int twoS, ErrorHandler& err) {
    Ref<GenericGFPoly> poly(new GenericGFPoly(*field, received, err));
    if (err.failed()) {
        return;
    }
    // The field's tables are indexed by these values: anything outside them
    // would be read past the tables, so refuse it before any arithmetic.
    const int fieldSize = field->getSize();
    // The largest exponent used below is twoS - 1 plus the generator base, so this bound keeps it
    // at fieldSize - 1 or less. A twoS of 0 passes, yields no syndromes and leaves the block as it
    // is.
    if (twoS < 0 || twoS > fieldSize - field->getGeneratorBase()) {
        err = ErrorHandler("Bad number of check codewords");
        return;
    }
    for (int i = 0; i < received.size(); i++) {
        if (received[i] < 0 || received[i] >= fieldSize) {
            err = ErrorHandler("Codeword outside the field");
            return;
        }
    }

    ArrayRef<int> syndromeCoefficients(twoS);
    bool noError = true;
    for (int i = 0; i < twoS; i++) {
        const int eval = poly->evaluateAt(field->exp(i + field->getGeneratorBase()));
        // Element 0 of a coefficient array belongs to the highest power, so syndrome i is stored
        // from the end to become the coefficient of x^i: with twoS = 4, syndrome 0 goes to index
        // 3.
        syndromeCoefficients[twoS - 1 - i] = eval;
        if (eval != 0) {
            noError = false;
        }
    }
    if (noError) {
        return;
    }

    Ref<GenericGFPoly> syndrome(new GenericGFPoly(*field, syndromeCoefficients, err));
    if (err.failed()) {
        return;
    }
    Ref<GenericGFPoly> monomial = field->buildMonomial(twoS, 1, err);
    if (monomial.empty() || err.failed()) {
        err = ErrorHandler("buildMonomial was zero");
        return;
    }
    std::vector<Ref<GenericGFPoly>> sigmaOmega = runEuclideanAlgorithm(monomial, syndrome, twoS, err);
    if (err.failed()) {
        return;
    }
    ArrayRef<int> errorLocations = findErrorLocations(sigmaOmega[0], err);
    if (err.failed()) {
        return;
    }
    // Non-zero syndromes with a locator of degree 0 mean errors that the
    // locator cannot place: more errors than the code corrects.
    if (errorLocations.size() == 0) {
        err = ErrorHandler("Error locator degree does not match number of root");
        return;
    }
    ArrayRef<int> errorMagnitudes = findErrorMagnitudes(sigmaOmega[1], errorLocations, err);
    if (err.failed()) {
        return;
    }

    // Corrections go into a copy first, so that a failing call never leaves
    // the caller's codewords half corrected.
    ArrayRef<int> corrected(received.size());
    for (int i = 0; i < received.size(); i++) {
        corrected[i] = received[i];
    }
    for (int i = 0; i < errorLocations.size(); i++) {
        // The logarithm of a location counts codewords from the end of the block. In a block of
        // 26, log 0 is index 25 and log 25 is index 0; log 26 gives -1, outside the block, and is
        // refused.
        const int position = corrected.size() - 1 - field->log(errorLocations[i], err);
        if (position < 0 || err.failed()) {
            err = ErrorHandler("Bad error location");
            return;
        }
        corrected[position] = GenericGF::addOrSubtract(corrected[position], errorMagnitudes[i]);
    }
    // Beyond its capacity the algorithm can place errors that do not explain
    // the syndromes; such a result is not a codeword and must not pass as
    // corrected.
    if (!syndromesVanish(corrected, twoS, err)) {
        err = ErrorHandler("Correction left a non-zero syndrome");
        return;
    }
    for (int i = 0; i < received.size(); i++) {
        received[i] = corrected[i];
    }
}

bool ReedSolomonDecoder::syndromesVanish(ArrayRef<int> codewords, int twoS, ErrorHandler& err) {
    Ref<GenericGFPoly> poly(new GenericGFPoly(*field, codewords, err));
    if (err.failed()) {
        return false;
    }
    for (int i = 0; i < twoS; i++) {
        if (poly->evaluateAt(field->exp(i + field->getGeneratorBase())) != 0) {
            return false;
        }
    }
    return true;
}

std::vector<Ref<GenericGFPoly>> ReedSolomonDecoder::runEuclideanAlgorithm(Ref<GenericGFPoly> a,
                                                                          Ref<GenericGFPoly> b, int R,
                                                                          ErrorHandler& err) {
    if (a->getDegree() < b->getDegree()) {
        std::swap(a, b);
    }
    Ref<GenericGFPoly> rLast(a);
    Ref<GenericGFPoly> r(b);
    Ref<GenericGFPoly> tLast(field->getZero());
    Ref<GenericGFPoly> t(field->getOne());

    // Each round divides the previous remainder by the current one, keeping r equal to t times the
    // syndrome modulo x^R. Stopping once r falls below degree R / 2 leaves the unscaled locator in
    // t and evaluator in r. With R = 2 and a constant syndrome no round runs and t stays 1.
    while (r->getDegree() >= R / 2) {
        Ref<GenericGFPoly> rLastLast(rLast);
        Ref<GenericGFPoly> tLastLast(tLast);
        rLast = r;
        tLast = t;

        if (rLast->isZero()) {
            err = ErrorHandler("r_{i-1} was zero");
            return {};
        }
        r = rLastLast;
        Ref<GenericGFPoly> q(field->getZero());
        const int denominatorLeadingTerm = rLast->getCoefficient(rLast->getDegree());
        const int dltInverse = field->inverse(denominatorLeadingTerm, err);
        if (err.failed()) {
            return {};
        }
        // Long division: each pass cancels the leading term of r, and q gathers the quotient
        // needed to update t.
        while (r->getDegree() >= rLast->getDegree() && !r->isZero()) {
            const int degreeDiff = r->getDegree() - rLast->getDegree();
            const int scale = field->multiply(r->getCoefficient(r->getDegree()), dltInverse);
            Ref<GenericGFPoly> term = field->buildMonomial(degreeDiff, scale, err);
            if (err.failed()) {
                return {};
            }
            q = q->addOrSubtract(term, err);
            if (err.failed()) {
                return {};
            }
            Ref<GenericGFPoly> shifted = rLast->multiplyByMonomial(degreeDiff, scale, err);
            if (err.failed()) {
                return {};
            }
            r = r->addOrSubtract(shifted, err);
            if (err.failed()) {
                return {};
            }
        }

        Ref<GenericGFPoly> product = q->multiply(tLast, err);
        if (err.failed()) {
            return {};
        }
        t = product->addOrSubtract(tLastLast, err);
        if (err.failed()) {
            return {};
        }

        // A remainder that has not shrunk would keep the outer loop from ending.
        if (r->getDegree() >= rLast->getDegree()) {
            err = ErrorHandler("Division algorithm failed to reduce polynomial?");
            return {};
        }
    }

    // Both polynomials are divided by t(0), which makes sigma(0) equal 1 and keeps omega
    // consistent with it; findErrorLocations relies on that 1 in its shortcut.
    const int sigmaTildeAtZero = t->getCoefficient(0);
    if (sigmaTildeAtZero == 0) {
        err = ErrorHandler("sigmaTilde(0) was zero");
        return {};
    }
    const int inverse = field->inverse(sigmaTildeAtZero, err);
    if (err.failed()) {
        return {};
    }
    Ref<GenericGFPoly> sigma = t->multiply(inverse, err);
    if (err.failed()) {
        return {};
    }
    Ref<GenericGFPoly> omega = r->multiply(inverse, err);
    if (err.failed()) {
        return {};
    }
    return {sigma, omega};
}

ArrayRef<int> ReedSolomonDecoder::findErrorLocations(Ref<GenericGFPoly> errorLocator, ErrorHandler& err) {
    const int numErrors = errorLocator->getDegree();
    // With sigma = 1 + cx the root is the inverse of c, so the location, the inverse of the root,
    // is c itself and no search is needed.
    if (numErrors == 1) {
        ArrayRef<int> result(1);
        result[0] = errorLocator->getCoefficient(1);
        return result;
    }
    ArrayRef<int> result(numErrors);
    int e = 0;
    // Zero is skipped because it has no inverse. A locator of degree n has at most n roots, so the
    // search can stop at the nth. Degree 0 gives an empty array without an error, which decode
    // tests for.
    for (int i = 1; i < field->getSize() && e < numErrors; i++) {
        if (errorLocator->evaluateAt(i) == 0) {
            result[e] = field->inverse(i, err);
            e++;
        }
    }
    if (e != numErrors || err.failed()) {
        err = ErrorHandler("Error locator degree does not match number of root");
        return ArrayRef<int>();
    }
    return result;
}

ArrayRef<int> ReedSolomonDecoder::findErrorMagnitudes(Ref<GenericGFPoly> errorEvaluator,
                                                      ArrayRef<int> errorLocations, ErrorHandler& err) {
    const int s = errorLocations.size();
    ArrayRef<int> result(s);
    for (int i = 0; i < s; i++) {
        const int xiInverse = field->inverse(errorLocations[i], err);
        if (err.failed()) {
            // A table index of -1 must never reach multiply.
            return ArrayRef<int>();
        }
        // Product over the other locations of 1 plus their ratio to this one. A single error
        // leaves it at 1; distinct locations keep every factor non-zero.
        int denominator = 1;
        for (int j = 0; j < s; j++) {
            if (i != j) {
                const int term = field->multiply(errorLocations[j], xiInverse);
                // 1 + term in the field, written as flipping the lowest bit.
                const int termPlus1 = (term & 0x1) == 0 ? term | 1 : term & ~1;
                denominator = field->multiply(denominator, termPlus1);
            }
        }
        const int denominatorInverse = field->inverse(denominator, err);
        if (err.failed()) {
            return ArrayRef<int>();
        }
        result[i] = field->multiply(errorEvaluator->evaluateAt(xiInverse), denominatorInverse);
        // With base 0 the quotient is already the error value; with base 1 it still carries one
        // factor of the location, which this removes.
        if (field->getGeneratorBase() != 0) {
            result[i] = field->multiply(result[i], xiInverse);
        }
    }
    return result;
}

}  // namespace bcode

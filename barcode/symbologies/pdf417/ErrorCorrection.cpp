/*
 * Corrects PDF417 codewords in place with Reed-Solomon decoding over the integers modulo 929.
 * decode computes the syndromes and returns at once if they are all zero. Otherwise
 * euclideanLocatorEvaluator derives the error locator and evaluator polynomials, chienSearch turns
 * the locator's roots into error locations and forneyErrorValues computes the amount of each
 * error. The corrections are checked on a copy before they reach the caller's array. The methods
 * share only the field built in the constructor and report failure through err, which must be
 * tested after each step.
 */
#include "barcode/symbologies/pdf417/ErrorCorrection.h"

#include <utility>

namespace bcode {
namespace pdf417 {
namespace decoder {
namespace ec {

namespace {

// Building the field cannot fail; the sink only satisfies its interface.
ErrorHandler fieldErrorSink;

// 929 is prime, so every non-zero value has an inverse, and the powers of 3 run through all 928
// non-zero values. That gives each codeword position a distinct location value.
constexpr int kModulus = 929;
constexpr int kGenerator = 3;

}  // namespace

ErrorCorrection::ErrorCorrection() : field(kModulus, kGenerator, fieldErrorSink) {}

ErrorCorrection::~ErrorCorrection() = default;

// The erasures are not used: known bad positions are treated like any other error. With a check
// count of 0 no syndrome is computed and the codewords stay as they are.
void ErrorCorrection::decode(ArrayRef<int> received, int ecCodewordCount, ArrayRef<int> /*erasures*/,
                             ErrorHandler& err) {
    // Codewords index the field's tables and the check count picks powers
    // of the generator: values outside them would be read past the tables.
    if (ecCodewordCount < 0 || ecCodewordCount >= field.getSize()) {
        err = ReedSolomonErrorHandler("Bad number of error correction codewords!");
        return;
    }
    for (int i = 0; i < received.size(); i++) {
        if (received[i] < 0 || received[i] >= field.getSize()) {
            err = ReedSolomonErrorHandler("Codeword outside the field!");
            return;
        }
    }
    Ref<ModulusPoly> poly(new ModulusPoly(field, received, err));
    if (err.failed()) {
        return;
    }

    // Evaluates the received polynomial at the generator's powers 1 to ecCodewordCount; a valid
    // codeword gives 0 at each. Values are stored highest power first, as coefficients: with 8
    // check codewords, entry 0 belongs to 3^8 and entry 7 to 3^1.
    ArrayRef<int> syndromes(ecCodewordCount);
    bool error = false;
    for (int i = ecCodewordCount; i > 0; i--) {
        const int eval = poly->evaluateAt(field.exp(i));
        syndromes[ecCodewordCount - i] = eval;
        if (eval != 0) {
            error = true;
        }
    }
    if (!error) {
        return;
    }

    Ref<ModulusPoly> syndrome(new ModulusPoly(field, syndromes, err));
    if (err.failed()) {
        return;
    }
    // The Euclidean algorithm starts from x^ecCodewordCount and the syndrome polynomial.
    Ref<ModulusPoly> monomial = field.buildMonomial(ecCodewordCount, 1, err);
    if (err.failed()) {
        return;
    }
    std::vector<Ref<ModulusPoly>> sigmaOmega = euclideanLocatorEvaluator(monomial, syndrome, ecCodewordCount, err);
    if (err.failed()) {
        return;
    }
    ArrayRef<int> errorLocations = chienSearch(sigmaOmega[0], err);
    if (err.failed()) {
        return;
    }
    ArrayRef<int> errorValues = forneyErrorValues(sigmaOmega[1], sigmaOmega[0], errorLocations, err);
    if (err.failed()) {
        return;
    }

    // Corrections go into a copy first, so that a failing call never leaves
    // the caller's codewords half corrected.
    const int n = received.size();
    ArrayRef<int> corrected(n);
    for (int i = 0; i < n; i++) {
        corrected[i] = received[i];
    }
    for (int i = 0; i < errorLocations.size(); i++) {
        const int log = field.log(errorLocations[i], err);
        if (err.failed()) {
            return;
        }
        // The last codeword is the coefficient of x^0, so a location's logarithm counts from the
        // end: with 10 codewords, logarithm 3 means index 6. A logarithm beyond the first codeword
        // gives a negative index and the block is refused.
        const int position = n - 1 - log;
        if (position < 0) {
            err = ReedSolomonErrorHandler("Bad error location!");
            return;
        }
        corrected[position] = field.subtract(corrected[position], errorValues[i]);
    }
    // Beyond its capacity the algorithm can place errors that do not explain
    // the syndromes; such a result is not a codeword and must not pass as
    // corrected.
    Ref<ModulusPoly> check(new ModulusPoly(field, corrected, err));
    if (err.failed()) {
        return;
    }
    if (!syndromesVanish(check, ecCodewordCount)) {
        err = ReedSolomonErrorHandler("Correction left a non-zero syndrome!");
        return;
    }
    // The only place where the caller's codewords are written, reached after every check has
    // passed.
    for (int i = 0; i < n; i++) {
        received[i] = corrected[i];
    }
}

bool ErrorCorrection::syndromesVanish(const Ref<ModulusPoly>& poly, int ecCodewordCount) const {
    for (int i = 1; i <= ecCodewordCount; i++) {
        if (poly->evaluateAt(field.exp(i)) != 0) {
            return false;
        }
    }
    return true;
}

// Runs the extended Euclidean algorithm until the remainder's degree falls below R / 2. The
// remainder then becomes the evaluator and the factor t the locator, returned as {sigma, omega}.
// With R = 8 it stops below degree 4, which allows for up to 4 errors.
std::vector<Ref<ModulusPoly>> ErrorCorrection::euclideanLocatorEvaluator(Ref<ModulusPoly> a, Ref<ModulusPoly> b,
                                                                         int R, ErrorHandler& err) {
    if (a->getDegree() < b->getDegree()) {
        std::swap(a, b);
    }
    Ref<ModulusPoly> rLast(a);
    Ref<ModulusPoly> r(b);
    Ref<ModulusPoly> tLast(field.getZero());
    Ref<ModulusPoly> t(field.getOne());

    // Each round lowers r's degree, so the loop ends.
    while (r->getDegree() >= R / 2) {
        // The previous pair must be saved before it is overwritten: the division below starts from
        // the remainder before last, and the new t needs the t before last.
        Ref<ModulusPoly> rLastLast(rLast);
        Ref<ModulusPoly> tLastLast(tLast);
        rLast = r;
        tLast = t;
        if (rLast->isZero()) {
            err = ReedSolomonErrorHandler("Euclidean algorithm already terminated?");
            return {};
        }
        r = rLastLast;
        Ref<ModulusPoly> q(field.getZero());
        const int dltInverse = field.inverse(rLast->getCoefficient(rLast->getDegree()), err);
        if (err.failed()) {
            return {};
        }
        // Long division: each pass cancels r's leading term with a multiple of rLast and adds the
        // same term to the quotient q.
        while (r->getDegree() >= rLast->getDegree() && !r->isZero()) {
            const int degreeDiff = r->getDegree() - rLast->getDegree();
            const int scale = field.multiply(r->getCoefficient(r->getDegree()), dltInverse);
            Ref<ModulusPoly> term = field.buildMonomial(degreeDiff, scale, err);
            if (err.failed()) {
                return {};
            }
            q = q->add(term, err);
            if (err.failed()) {
                return {};
            }
            Ref<ModulusPoly> step = rLast->multiplyByMonomial(degreeDiff, scale, err);
            if (err.failed()) {
                return {};
            }
            r = r->subtract(step, err);
            if (err.failed()) {
                return {};
            }
        }
        Ref<ModulusPoly> product = q->multiply(tLast, err);
        if (err.failed()) {
            return {};
        }
        Ref<ModulusPoly> difference = product->subtract(tLastLast, err);
        if (err.failed()) {
            return {};
        }
        // The new t is tLastLast - q * tLast, formed here by negating the opposite difference.
        t = difference->negative(err);
        if (err.failed()) {
            return {};
        }
    }

    // Both polynomials are scaled so that the locator's constant term becomes 1, which is
    // impossible if that term is 0. The common factor leaves their ratio, and so the error values,
    // unchanged.
    const int sigmaTildeAtZero = t->getCoefficient(0);
    if (sigmaTildeAtZero == 0) {
        err = ReedSolomonErrorHandler("sigmaTilde = 0!");
        return {};
    }
    const int inverse = field.inverse(sigmaTildeAtZero, err);
    if (err.failed()) {
        return {};
    }
    Ref<ModulusPoly> sigma = t->multiply(inverse, err);
    if (err.failed()) {
        return {};
    }
    Ref<ModulusPoly> omega = r->multiply(inverse, err);
    if (err.failed()) {
        return {};
    }
    return {sigma, omega};
}

// Tries every non-zero field value as a root of the locator. A root is the inverse of a location:
// an error at index 6 of 10 has location 3^3 = 27, whose root is 757, since 27 * 757 = 1 modulo
// 929. Fewer distinct roots than the degree means the block cannot be corrected.
ArrayRef<int> ErrorCorrection::chienSearch(Ref<ModulusPoly> errorLocator, ErrorHandler& err) {
    const int numErrors = errorLocator->getDegree();
    ArrayRef<int> result(numErrors);
    int found = 0;
    for (int i = 1; i < field.getSize() && found < numErrors; i++) {
        if (errorLocator->evaluateAt(i) == 0) {
            result[found] = field.inverse(i, err);
            if (err.failed()) {
                return ArrayRef<int>();
            }
            found++;
        }
    }
    if (found != numErrors) {
        err = ReedSolomonErrorHandler("Error number inconsistency!");
        return ArrayRef<int>();
    }
    return result;
}

// Each error value is -omega / sigma', both taken at the inverse of the location. Results keep the
// order of errorLocations, because decode pairs the two arrays by index.
ArrayRef<int> ErrorCorrection::forneyErrorValues(Ref<ModulusPoly> errorEvaluator, Ref<ModulusPoly> errorLocator,
                                                 ArrayRef<int> errorLocations, ErrorHandler& err) {
    const int degree = errorLocator->getDegree();
    ArrayRef<int> derivativeCoefficients(degree > 0 ? degree : 0);
    for (int i = 1; i <= degree; i++) {
        // Formal derivative, highest power first: c2 * x^2 + c1 * x + c0 becomes the entries 2 *
        // c2 and c1.
        derivativeCoefficients[degree - i] = field.multiply(i, errorLocator->getCoefficient(i));
    }
    Ref<ModulusPoly> derivative(new ModulusPoly(field, derivativeCoefficients, err));
    if (err.failed()) {
        return ArrayRef<int>();
    }
    const int s = errorLocations.size();
    ArrayRef<int> result(s);
    for (int i = 0; i < s; i++) {
        const int xiInverse = field.inverse(errorLocations[i], err);
        if (err.failed()) {
            return ArrayRef<int>();
        }
        const int numerator = field.subtract(0, errorEvaluator->evaluateAt(xiInverse));
        const int denominator = field.inverse(derivative->evaluateAt(xiInverse), err);
        if (err.failed()) {
            return ArrayRef<int>();
        }
        result[i] = field.multiply(numerator, denominator);
    }
    return result;
}

}  // namespace ec
}  // namespace decoder
}  // namespace pdf417
}  // namespace bcode

/*
 * Works out Reed-Solomon codewords over GF(256) with plain shifts, XORs and polynomial long
 * division. Polynomials are vectors with the highest degree first, and elements are ints from 0 to
 * 255. Encoding and the monomial remainder both divide by the generator polynomial, while the
 * codeword test evaluates at the generator's roots instead, so it checks the encoder by another
 * route. The object holds just the field polynomial and the first root's exponent.
 */
#include "barcode/testing/ReferenceReedSolomon.h"

#include <cstddef>

namespace bcode {
namespace testing {

ReferenceReedSolomon::ReferenceReedSolomon(int primitive, int generatorBase)
    : primitive_(primitive), generatorBase_(generatorBase) {}

int ReferenceReedSolomon::multiply(int a, int b) const {
    int product = 0;
    while (b != 0) {
        if ((b & 1) != 0) {
            product ^= a;
        }
        b >>= 1;
        a <<= 1;
        // Reduces as soon as bit 8 appears, which keeps a below 256: with 0x11D, 0x80 doubles to
        // 0x100 and becomes 0x1D.
        if ((a & 0x100) != 0) {
            a ^= primitive_;
        }
    }
    return product;
}

int ReferenceReedSolomon::power(int n) const {
    int value = 1;
    for (int i = 0; i < n; i++) {
        value = multiply(value, 2);
    }
    return value;
}

int ReferenceReedSolomon::evaluate(const std::vector<int>& coefficients, int x) const {
    int value = 0;
    for (int c : coefficients) {
        // Horner's rule, with XOR as addition: {1, 3, 2} at 2 runs 1, then 2 ^ 3 = 1, then 2 ^ 2 =
        // 0, so 2 is a root.
        value = multiply(value, x) ^ c;
    }
    return value;
}

std::vector<int> ReferenceReedSolomon::multiplyPolynomials(const std::vector<int>& a, const std::vector<int>& b) const {
    std::vector<int> product(a.size() + b.size() - 1, 0);
    for (size_t i = 0; i < a.size(); i++) {
        for (size_t j = 0; j < b.size(); j++) {
            product[i + j] ^= multiply(a[i], b[j]);
        }
    }
    return product;
}

std::vector<int> ReferenceReedSolomon::generator(int twoS) const {
    std::vector<int> g = {1};
    for (int i = 0; i < twoS; i++) {
        // Multiplies in the factor x - alpha^(i + base), where minus equals plus in this field.
        // Base 0 and twoS 2 give (x + 1)(x + 2) = {1, 3, 2}.
        g = multiplyPolynomials(g, {1, power(i + generatorBase_)});
    }
    return g;
}

std::vector<int> ReferenceReedSolomon::remainder(std::vector<int> dividend, const std::vector<int>& divisor) const {
    // The divisor is monic, so each step cancels the leading term directly.
    const size_t degree = divisor.size() - 1;
    // Pads a short dividend with leading zeros so that the result has exactly degree coefficients.
    if (dividend.size() < degree) {
        dividend.insert(dividend.begin(), degree - dividend.size(), 0);
    }
    for (size_t i = 0; i + degree < dividend.size(); i++) {
        const int factor = dividend[i];
        if (factor == 0) {
            continue;
        }
        for (size_t j = 0; j < divisor.size(); j++) {
            dividend[i + j] ^= multiply(divisor[j], factor);
        }
    }
    return std::vector<int>(dividend.end() - static_cast<long>(degree), dividend.end());
}

std::vector<int> ReferenceReedSolomon::encode(const std::vector<int>& data, int twoS) const {
    std::vector<int> shifted = data;
    // Appending twoS zeros multiplies the data by x^twoS. The remainder then fits into those
    // places and makes the whole word divisible by the generator.
    shifted.resize(data.size() + static_cast<size_t>(twoS), 0);
    const std::vector<int> check = remainder(shifted, generator(twoS));
    std::vector<int> codeword = data;
    codeword.insert(codeword.end(), check.begin(), check.end());
    return codeword;
}

bool ReferenceReedSolomon::isCodeword(const std::vector<int>& word, int twoS) const {
    for (int i = 0; i < twoS; i++) {
        if (evaluate(word, power(i + generatorBase_)) != 0) {
            return false;
        }
    }
    return true;
}

std::vector<int> ReferenceReedSolomon::monomialRemainder(int degree, int twoS, int n) const {
    std::vector<int> monomial(static_cast<size_t>(degree) + 1, 0);
    monomial[0] = 1;
    const std::vector<int> rest = remainder(monomial, generator(twoS));
    std::vector<int> word(static_cast<size_t>(n), 0);
    for (size_t i = 0; i < rest.size(); i++) {
        // Right-aligned because the lowest degree comes last. With n below twoS the index would
        // wrap around.
        word[static_cast<size_t>(n) - rest.size() + i] = rest[i];
    }
    return word;
}

}  // namespace testing
}  // namespace bcode

#pragma once

#include <vector>

namespace bcode {
namespace testing {

// A slow, table-free Reed-Solomon encoder over GF(256), written from the
// textbook definition so that tests can check the decoder against something
// that shares none of its code.
class ReferenceReedSolomon {
public:
    // primitive: the field polynomial with its x^8 term (0x11D, 0x12D);
    // generatorBase: exponent of the generator polynomial's first root.
    ReferenceReedSolomon(int primitive, int generatorBase);

    // Shift-and-add product in the field.
    int multiply(int a, int b) const;
    // alpha^n for n >= 0 (alpha = 2).
    int power(int n) const;
    // Value at x of the polynomial whose coefficients are given highest
    // degree first.
    int evaluate(const std::vector<int>& coefficients, int x) const;
    // Product of two polynomials (highest degree first).
    std::vector<int> multiplyPolynomials(const std::vector<int>& a, const std::vector<int>& b) const;
    // Systematic codeword: the data followed by twoS check codewords.
    std::vector<int> encode(const std::vector<int>& data, int twoS) const;
    // True when the word is a codeword: zero at every root of the generator.
    bool isCodeword(const std::vector<int>& word, int twoS) const;
    // Remainder of x^degree divided by the generator polynomial, as a word of
    // length n (n >= twoS): it has the syndromes of a single error at a
    // position beyond the end of such a word when degree >= n.
    std::vector<int> monomialRemainder(int degree, int twoS, int n) const;

private:
    std::vector<int> generator(int twoS) const;
    std::vector<int> remainder(std::vector<int> dividend, const std::vector<int>& divisor) const;

    int primitive_;
    int generatorBase_;
};

}  // namespace testing
}  // namespace bcode

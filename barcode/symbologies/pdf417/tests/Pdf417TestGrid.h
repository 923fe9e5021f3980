// Codeword grids for the PDF417 decoding tests: a textbook Reed-Solomon
// encoder over the integers modulo 929 and the drawing of codeword rows,
// with their row indicators, as 17-module symbol characters.
#pragma once

#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"
#include "barcode/symbologies/pdf417/SymbolTables.h"

namespace bcode {
namespace pdf417 {
namespace testgrid {

constexpr int kPrime = 929;

inline int mod(long long v) { return static_cast<int>(((v % kPrime) + kPrime) % kPrime); }

// Data followed by k check codewords: data * x^k minus its remainder by
// the product of (x - 3^i), i = 1 .. k.
inline std::vector<int> encode(const std::vector<int>& data, int k) {
    std::vector<int> g{1};
    long long root = 1;
    for (int i = 1; i <= k; i++) {
        root = root * 3 % kPrime;
        std::vector<int> next(g.size() + 1, 0);
        for (size_t j = 0; j < g.size(); j++) {
            next[j] = mod(next[j] + g[j]);
            next[j + 1] = mod(next[j + 1] - g[j] * root);
        }
        g = next;
    }
    std::vector<int> work(data);
    work.resize(data.size() + static_cast<size_t>(k), 0);
    for (size_t i = 0; i < data.size(); i++) {
        const int factor = work[i];
        for (size_t j = 0; j < g.size(); j++) {
            work[i + j] = mod(work[i + j] - static_cast<long long>(factor) * g[j]);
        }
    }
    std::vector<int> codeword(data);
    for (size_t i = data.size(); i < work.size(); i++) {
        codeword.push_back(mod(-work[i]));
    }
    return codeword;
}

// The pattern of a codeword in cluster index 0, 1 or 2; 0 when the value is
// outside 0..928.
inline int patternOf(int value, int clusterIndex) {
    if (value < 0 || value >= kPrime) {
        return 0;
    }
    for (int i = 0; i < SYMBOL_COUNT; ++i) {
        if (CODEWORD_TABLE[i] == clusterIndex * kPrime + value + 1) {
            return SYMBOL_TABLE[i];
        }
    }
    return 0;
}

// Row indicators of row r of a symbol with `rows` rows, `cols` data
// columns and error-correction level `level`.
inline int leftIndicator(int r, int rows, int cols, int level) {
    const int base = 30 * (r / 3);
    switch (r % 3) {
        case 0: return base + (rows - 1) / 3;
        case 1: return base + level * 3 + (rows - 1) % 3;
        default: return base + cols - 1;
    }
}

inline int rightIndicator(int r, int rows, int cols, int level) {
    const int base = 30 * (r / 3);
    switch (r % 3) {
        case 0: return base + cols - 1;
        case 1: return base + (rows - 1) / 3;
        default: return base + level * 3 + (rows - 1) % 3;
    }
}

// Patterns per row: left indicator, cols codewords (row-major), right
// indicator. A codeword of -1 draws as pattern 0 (all white).
inline std::vector<std::vector<int>> patternRows(const std::vector<int>& codewords, int cols, int level) {
    const int rows = static_cast<int>((codewords.size() + static_cast<size_t>(cols) - 1) / static_cast<size_t>(cols));
    std::vector<std::vector<int>> grid;
    for (int r = 0; r < rows; ++r) {
        std::vector<int> row{patternOf(leftIndicator(r, rows, cols, level), r % 3)};
        for (int c = 0; c < cols; ++c) {
            const size_t i = static_cast<size_t>(r * cols + c);
            row.push_back(i < codewords.size() ? patternOf(codewords[i], r % 3) : 0);
        }
        row.push_back(patternOf(rightIndicator(r, rows, cols, level), r % 3));
        grid.push_back(row);
    }
    return grid;
}

inline Ref<BitMatrix> drawPatterns(const std::vector<std::vector<int>>& patterns) {
    ErrorHandler err;
    const int width = 17 * static_cast<int>(patterns.empty() ? 1 : patterns[0].size());
    Ref<BitMatrix> grid(new BitMatrix(width, static_cast<int>(patterns.size()), err));
    for (size_t r = 0; r < patterns.size(); ++r) {
        for (size_t s = 0; s < patterns[r].size(); ++s) {
            for (int k = 0; k < 17; ++k) {
                if ((patterns[r][s] >> (16 - k)) & 1) {
                    grid->set(static_cast<int>(s) * 17 + k, static_cast<int>(r));
                }
            }
        }
    }
    return grid;
}

// A full symbol's grid: length descriptor, data, pads (900) up to a whole
// number of rows, then 2 << level check codewords.
inline std::vector<int> symbolCodewords(const std::vector<int>& data, int cols, int level) {
    const int k = 2 << level;
    std::vector<int> body{0};
    body.insert(body.end(), data.begin(), data.end());
    while ((body.size() + static_cast<size_t>(k)) % static_cast<size_t>(cols) != 0) {
        body.push_back(900);
    }
    body[0] = static_cast<int>(body.size());
    return encode(body, k);
}

}  // namespace testgrid
}  // namespace pdf417
}  // namespace bcode

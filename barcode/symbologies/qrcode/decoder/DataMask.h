#pragma once

#include <cstdint>
#include <vector>

#include "barcode/core/common/BitMatrix.h"
#include "barcode/core/common/Counted.h"
#include "barcode/core/common/ErrorHandler.h"
#include "barcode/core/common/Ref.h"

namespace bcode {
namespace qrcode {

// One of the eight QR data masks: the condition under which the module at
// row i, column j was inverted when the symbol was written.
class DataMask : public Counted {
public:
    virtual bool isMasked(uint32_t i, uint32_t j) = 0;

    // Inverts every masked module of the dimension x dimension square (rows
    // outer, columns inner); applying it twice restores the matrix.
    void unmaskBitMatrix(BitMatrix& bits, int dimension);

    // Appends one mask of each kind, references 0 to 7, to DATA_MASKS and
    // returns the list's size; run once at start-up.
    static int buildDataMasks();
    // The mask of a 3-bit reference; anything else reports "reference must
    // be between 0 and 7" and yields the mask of reference 0.
    static DataMask& forReference(int reference, ErrorHandler& err);

    static std::vector<Ref<DataMask>> DATA_MASKS;
};

// (i + j) mod 2 = 0
class DataMask000 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t j) override { return ((i + j) % 2) == 0; }
};

// i mod 2 = 0
class DataMask001 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t /*j*/) override { return (i % 2) == 0; }
};

// j mod 3 = 0
class DataMask010 : public DataMask {
public:
    bool isMasked(uint32_t /*i*/, uint32_t j) override { return (j % 3) == 0; }
};

// (i + j) mod 3 = 0
class DataMask011 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t j) override { return ((i + j) % 3) == 0; }
};

// (i div 2 + j div 3) mod 2 = 0
class DataMask100 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t j) override { return (((i / 2) + (j / 3)) % 2) == 0; }
};

// (i j) mod 2 + (i j) mod 3 = 0
class DataMask101 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t j) override {
        const uint32_t temp = i * j;
        return (temp % 2) + (temp % 3) == 0;
    }
};

// ((i j) mod 2 + (i j) mod 3) mod 2 = 0
class DataMask110 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t j) override {
        const uint32_t temp = i * j;
        return (((temp % 2) + (temp % 3)) % 2) == 0;
    }
};

// ((i + j) mod 2 + (i j) mod 3) mod 2 = 0
class DataMask111 : public DataMask {
public:
    bool isMasked(uint32_t i, uint32_t j) override { return ((((i + j) % 2) + ((i * j) % 3)) % 2) == 0; }
};

}  // namespace qrcode
}  // namespace bcode

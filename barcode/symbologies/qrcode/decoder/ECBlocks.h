#pragma once

#include <vector>

namespace bcode {
namespace qrcode {

// A run of error-correction blocks of one size: how many blocks, and how
// many data codewords each holds.
class ECB {
public:
    ECB(int count, int dataCodewords) : count(count), dataCodewords(dataCodewords) {}
    int getCount() const { return count; }
    int getDataCodewords() const { return dataCodewords; }

private:
    int count;
    int dataCodewords;
};

// The block structure of one version at one level: the error-correction
// codewords per block and one or two runs, the run with fewer data codewords
// first. Owns its runs.
class ECBlocks {
public:
    ECBlocks(int ecCodewords, ECB* ecBlocks);
    ECBlocks(int ecCodewords, ECB* ecBlocks1, ECB* ecBlocks2);
    ~ECBlocks();

    ECBlocks(const ECBlocks&) = delete;
    ECBlocks& operator=(const ECBlocks&) = delete;

    int getECCodewords() const { return ecCodewords; }
    std::vector<ECB*>& getECBlocks() { return ecBlocks; }
    const std::vector<ECB*>& getECBlocks() const { return ecBlocks; }

private:
    int ecCodewords;
    std::vector<ECB*> ecBlocks;
};

}  // namespace qrcode
}  // namespace bcode

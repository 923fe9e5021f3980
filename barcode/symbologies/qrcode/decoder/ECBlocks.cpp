/*
 * Stores one or two heap-allocated runs and deletes them in the destructor, so a run must not be
 * shared between two structures.
 */
#include "barcode/symbologies/qrcode/decoder/ECBlocks.h"

namespace bcode {
namespace qrcode {

ECBlocks::ECBlocks(int ecCodewords, ECB* ecBlocks) : ecCodewords(ecCodewords), ecBlocks(1, ecBlocks) {}

ECBlocks::ECBlocks(int ecCodewords, ECB* ecBlocks1, ECB* ecBlocks2)
    : ecCodewords(ecCodewords), ecBlocks{ecBlocks1, ecBlocks2} {}

ECBlocks::~ECBlocks() {
    for (ECB* block : ecBlocks) {
        delete block;
    }
}

}  // namespace qrcode
}  // namespace bcode

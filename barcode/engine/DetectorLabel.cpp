/*
 * Looks up the reader class, crop margin and turning rule of a detector label in a fixed table.
 */
#include "barcode/engine/DetectorLabel.h"

namespace {

constexpr DetectorLabelRule kRules[] = {
    {2, 0.1, false},  // 1 QR Code
    {3, 0.1, false},  // 2 own 2D code
    {4, 0.15, true},  // 3 PDF417
    {1, 0.33, true},  // 4 one-dimensional
    {5, 0.1, false},  // 5 Data Matrix
};

}  // namespace

const DetectorLabelRule* detectorLabelRule(int32_t label) {
    if (label < 1 || label > 5) return nullptr;
    // The label is the row number plus one: label 3 reads kRules[2], so rows must stay in label
    // order.
    return &kRules[label - 1];
}

int32_t readerClassForLabel(int32_t label) {
    const DetectorLabelRule* rule = detectorLabelRule(label);
    return rule == nullptr ? 0 : rule->readerClass;
}

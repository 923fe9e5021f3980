#pragma once

#include <cstdint>

// What the engine does with one detector label: the reader class it decodes
// with, the crop margin as a share of the box on every side, and whether a
// tall crop is turned on its side (the readers of stacked and linear codes
// expect their rows to run across).
struct DetectorLabelRule {
    int32_t readerClass;
    double marginFactor;
    bool mayTranspose;
};

// The rule of labels 1 QR Code (class 2), 2 own 2D code (3), 3 PDF417 (4),
// 4 one-dimensional (1) and 5 Data Matrix (5); null for any other label.
const DetectorLabelRule* detectorLabelRule(int32_t label);

// The reader class of a detector label; 0 for a label without a rule.
int32_t readerClassForLabel(int32_t label);

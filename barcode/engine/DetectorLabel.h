#pragma once

#include <cstdint>

// The reader class of a detector label: 1 QR Code -> 2, 2 own 2D code -> 3,
// 3 PDF417 -> 4, 4 one-dimensional -> 1, 5 Data Matrix -> 5; 0 for any other
// label (no reader class).
int32_t readerClassForLabel(int32_t label);

#include "barcode/engine/DetectorLabel.h"

int32_t readerClassForLabel(int32_t label) {
    switch (label) {
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 4;
        case 4:
            return 1;
        case 5:
            return 5;
        default:
            return 0;
    }
}

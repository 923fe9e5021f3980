/*
 * Cuts a rectangle out of a grey image row by row and fills the package once the bounds have been
 * checked.
 */
#include "barcode/engine/CropRegion.h"

#include <cstring>

int CropRegion(const unsigned char* grey, int width, int height, int x0, int y0, int x1, int y1,
               OvrinProcessPackage& package) {
    if (grey == nullptr || x0 < 0 || x1 < x0 || x1 >= width || y0 < 0 || y1 < y0 || y1 >= height) {
        return -1;
    }
    // Both ends count: columns 2 to 5 are 5 - 2 + 1 = 4 wide.
    const int cropWidth = x1 - x0 + 1;
    const int cropHeight = y1 - y0 + 1;
    bcode::ArrayRef<unsigned char> image(cropWidth * cropHeight);
    for (int row = 0; row < cropHeight; ++row) {
        std::memcpy(image.data() + static_cast<size_t>(row) * cropWidth,
                    grey + static_cast<size_t>(y0 + row) * width + x0, cropWidth);
    }
    package.image = image;
    package.width = cropWidth;
    package.height = cropHeight;
    return 0;
}

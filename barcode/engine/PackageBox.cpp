/*
 * Turns a package's integer box edges into a four-corner float box, using the scanned image's box
 * rather than the crop's size.
 */
#include "barcode/engine/PackageBox.h"

OvrinBox packageBox(const OvrinProcessPackage& package) {
    OvrinBox box;
    box.cls = package.cls;
    const float x0 = static_cast<float>(package.boxX0), y0 = static_cast<float>(package.boxY0);
    const float x1 = static_cast<float>(package.boxX1), y1 = static_cast<float>(package.boxY1);
    box.corners = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    box.score = package.score;
    return box;
}

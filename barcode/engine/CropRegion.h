#pragma once

#include "barcode/engine/OvrinPackage.h"

// Copies the inclusive rectangle of columns x0..x1 and rows y0..y1 of a grey
// image into a new image of `package`, with its width and height. -1 and the
// package untouched unless 0 <= x0 <= x1 < width and 0 <= y0 <= y1 < height.
int CropRegion(const unsigned char* grey, int width, int height, int x0, int y0, int x1, int y1,
               OvrinProcessPackage& package);

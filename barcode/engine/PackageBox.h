#pragma once

#include "barcode/engine/OvrinBox.h"
#include "barcode/engine/OvrinPackage.h"

// The detection box of a package as a track and the frame cache hold it:
// its class, the four corners of its clamped box clockwise from the top
// left, and its score.
OvrinBox packageBox(const OvrinProcessPackage& package);

// The super-resolution net's doubling of a small grey picture on either back
// end.
#pragma once

#include "barcode/core/common/ArrayRef.h"

class OvrinNet;

// Runs `net` (a loaded super-resolution net on `backend`: 0 Vorn, 1 Drav) on
// the width x height grey picture and makes `out` the grey picture of the
// size the net reports (normally twice each way): 0; -2 the Vorn run or the
// Drav pre-processing failed; -3 the Drav run failed; -4 the Drav output
// could not be turned back into grey bytes. Each failure prints its line.
// Any other back end leaves `out` empty and returns 0.
int RunSuperResolution(OvrinNet& net, int backend, const unsigned char* grey, int width, int height,
                       bcode::ArrayRef<unsigned char>& out, int& outWidth, int& outHeight);

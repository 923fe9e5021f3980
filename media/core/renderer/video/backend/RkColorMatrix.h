// The colour matrix of the colour filters (row-major 4 x 4, applied to a
// texel as a row vector): saturation mixes the channels by luminance
// weights, the colour shift moves red and blue against green.
#pragma once

#include <array>

using RkColorMatrix = std::array<float, 16>;

RkColorMatrix rkBuildColorMatrix(int saturation, int colorShift);

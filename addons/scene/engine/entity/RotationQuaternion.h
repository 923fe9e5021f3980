// The quaternion of a 3x3 rotation matrix, as the bone propagation and the
// entity interface take world rotations apart.
#pragma once

#include <array>

namespace tarvo::engine {

// r[row][column]. Returns (x, y, z, w), not normalised. With t the trace:
// the trace branch when t > 0, else the branch of the largest diagonal
// element (r00, then r11, else r22; the comparisons are strict, so a tie
// goes to the later branch). Square roots in double precision; the three
// off-diagonal terms are multiplied by 1/s. A matrix that is no proper
// rotation (a mirror) is taken as it stands.
std::array<float, 4> quaternionFromRotationMatrix(const float (&r)[3][3]);

}  // namespace tarvo::engine

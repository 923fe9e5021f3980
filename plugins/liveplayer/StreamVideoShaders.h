// What the video renderer hands OpenGL ES 2: the shader texts, the colour
// matrix, the vertex data and the 3D context's attribute list. These are
// fixed: the shader texts line by line, each line but the last padded with
// blanks to its shader's width and ended by a line feed.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace liveplayer {

inline constexpr size_t kVertexShaderLineWidth = 36;
inline constexpr size_t kFragmentShaderLineWidth = 59;

// Shared by both programs: positions and texture coordinates pass through.
const std::string& vertexShaderSource();
// I420 planes on three samplers, converted with color_matrix.
const std::string& yuvFragmentShaderSource();
// A BGRA picture on one sampler.
const std::string& rgbFragmentShaderSource();

// ITU-R BT.601, limited-range YUV to RGB, given to the shader untransposed,
// so these are its columns; the shader first takes (0.0625, 0.5, 0.5) off.
inline constexpr std::array<float, 9> kColorMatrix = {1.1643828f, 1.1643828f, 1.1643828f,   0.0f, -0.39176172f,
                                                      2.0172343f, 1.5960274f, -0.81296873f, 0.0f};

// A triangle strip over the whole viewport: positions (-1, 1), (-1, -1),
// (1, 1), (1, -1), then texture coordinates, so the picture's first row is at
// the top.
inline constexpr std::array<float, 16> kVertexData = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f,
                                                      0.0f,  0.0f, 0.0f,  1.0f,  1.0f, 0.0f, 1.0f, 1.0f};
// Where the texture coordinates start in the vertex buffer.
inline constexpr uintptr_t kTexCoordOffset = 8 * sizeof(float);

// The context's attributes: no alpha, 8-bit red, green and blue, no depth,
// stencil or multisampling, the element's size.
std::array<int32_t, 21> contextAttributes(int32_t width, int32_t height);

}  // namespace liveplayer

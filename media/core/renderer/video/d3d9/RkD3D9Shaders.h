// Pixel shaders of the Direct3D 9 drawing code and the loading of their
// constant tables (the D3DX module is shared by every user).
#pragma once

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/PixelPrograms.h"

// Byte code of the YUV and colour programs for shader models 3 and 2.
inline constexpr platform::d3d9::PixelProgramCode kRkYuvShaderPs3 =
    platform::d3d9::pixelProgramCode(platform::d3d9::PixelProgram::Yuv, 3);
inline constexpr platform::d3d9::PixelProgramCode kRkYuvShaderPs2 =
    platform::d3d9::pixelProgramCode(platform::d3d9::PixelProgram::Yuv, 2);
inline constexpr platform::d3d9::PixelProgramCode kRkColorShaderPs3 =
    platform::d3d9::pixelProgramCode(platform::d3d9::PixelProgram::Colour, 3);
inline constexpr platform::d3d9::PixelProgramCode kRkColorShaderPs2 =
    platform::d3d9::pixelProgramCode(platform::d3d9::PixelProgram::Colour, 2);

// True when the device runs shader model 3 (a failed query says no).
bool rkDeviceHasPixelShader3(platform::d3d9::IDirect3DDevice9* device);

// Creates the shader and its constant table from `code`; logs with `tag` and
// returns false (releasing what was made) on failure.
bool rkCreatePixelShader(platform::d3d9::IDirect3DDevice9* device, const platform::d3d9::DWORD* code, const char* tag,
                         platform::d3d9::IDirect3DPixelShader9** shader,
                         platform::d3d9::ID3DXConstantTable** table);

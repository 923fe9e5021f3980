// The shader constant table of the stand-in's "d3dx9_43.dll": the named
// constants of a pixel program and the registers they live in.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace platform::d3d9 {

using D3DXHANDLE = const void*;

class ID3DXConstantTable : public IUnknown {
 public:
  // The handle of a top-level constant (parent null), or null when the
  // program has no constant of that name.
  virtual D3DXHANDLE GetConstantByName(D3DXHANDLE parent, const char* name) = 0;
  virtual HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE constant, const D3DMATRIX* matrix) = 0;
  virtual HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE constant, int value) = 0;
};

using D3DXGetShaderConstantTableFn = HRESULT (*)(const DWORD* function, ID3DXConstantTable** table);
HRESULT D3DXGetShaderConstantTable(const DWORD* function, ID3DXConstantTable** table);

}  // namespace platform::d3d9

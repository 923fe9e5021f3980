/*
 * Tells which shader model the device runs and builds a pixel shader together with its constant
 * table. Callers use rkDeviceHasPixelShader3 to choose the byte code, then pass it to
 * rkCreatePixelShader, which needs the D3DX module to read the table. Shader and table come as a
 * pair: both are set on success and both are null on failure.
 */
#include "media/core/renderer/video/d3d9/RkD3D9Shaders.h"

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/utils/RkCoreLog.h"

using namespace platform::d3d9;

bool rkDeviceHasPixelShader3(IDirect3DDevice9* device) {
  D3DCAPS9 caps{};
  if (!device || FAILED(device->GetDeviceCaps(&caps))) return false;
  // The low 16 bits hold the major and minor version, so 3.0 compares as 0x0300 and 2.0 as 0x0200.
  return (caps.PixelShaderVersion & 0xFFFFu) >= (D3DPS_VERSION(3, 0) & 0xFFFFu);
}

bool rkCreatePixelShader(IDirect3DDevice9* device, const DWORD* code, const char* tag, IDirect3DPixelShader9** shader,
                         ID3DXConstantTable** table) {
  *shader = nullptr;
  *table = nullptr;
  if (!rkD3DX9ModuleCache().module()) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "load d3dx9_43.dll failed");
    return false;
  }
  auto getTable = reinterpret_cast<D3DXGetShaderConstantTableFn>(
      rkD3DX9ModuleCache().symbol("D3DXGetShaderConstantTable", true));
  if (!getTable) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "GetProcAddress D3DXGetShaderConstantTable failed");
    return false;
  }
  HRESULT hr = device->CreatePixelShader(code, shader);
  if (SUCCEEDED(hr)) hr = getTable(code, table);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, tag, "CreatePixelShader failed, hr = 0x%08X", static_cast<unsigned>(hr));
    if (FAILED(hr)) {
      if (*table) rkSafeRelease(*table);
      if (*shader) rkSafeRelease(*shader);
      *shader = nullptr;
      *table = nullptr;
    }
    return false;
  }
  return true;
}

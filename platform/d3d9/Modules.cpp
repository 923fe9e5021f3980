// Interface ids, and the in-process modules under which callers find the
// stand-in's entry points. The registration runs when this file is linked,
// which every user of the interface ids causes.
#include "platform/d3d9/D3DX9.h"
#include "platform/d3d9/Dxva2.h"
#include "platform/d3d9/StandIn.h"
#include "platform/module/Module.h"

namespace platform::d3d9 {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IDirect3D9 = {0x81BDCBCA, 0x64D4, 0x426D, {0xAE, 0x8D, 0xAD, 0x01, 0x47, 0xF4, 0x27, 0x5C}};
const IID IID_IDirect3D9Ex = {0x02177241, 0x69FC, 0x400C, {0x8F, 0xF1, 0x93, 0xA4, 0x4D, 0xF6, 0x86, 0x1D}};
const IID IID_IDirect3DDevice9 = {0xD0223B96, 0xBF7A, 0x43FD, {0x92, 0xBD, 0xA4, 0x3B, 0x0D, 0x82, 0xB9, 0xEB}};
const IID IID_IDirect3DDevice9Ex = {0xB18B10CE, 0x2649, 0x405A, {0x87, 0x0F, 0x95, 0xF7, 0x77, 0xD4, 0x31, 0x3A}};
const IID IID_IDirect3DTexture9 = {0x85C31227, 0x3DE5, 0x4F00, {0x9B, 0x3A, 0xF1, 0x1A, 0xC3, 0x8C, 0x18, 0xB5}};
const IID IID_IDirect3DSurface9 = {0x0CFBAF3A, 0x9FF6, 0x429A, {0x99, 0xB3, 0xA2, 0x79, 0x6A, 0xF8, 0xB8, 0x9B}};
const IID IID_IDirect3DDeviceManager9 = {0xA0CADE0F, 0x06D5, 0x4CF4, {0xA1, 0xC7, 0xF3, 0xCD, 0xD7, 0x25, 0xAA, 0x75}};
const IID IID_IDirectXVideoProcessorService = {0xFC51A552, 0xD5E7, 0x11D9, {0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF, 0x02}};
const IID IID_IDirectXVideoAccelerationService = {0xFC51A550, 0xD5E7, 0x11D9, {0xAF, 0x55, 0x00, 0x05, 0x4E, 0x43, 0xFF, 0x02}};

void registerModules() {
  module::registerBuiltinModule(
      "d3d9.dll", {{"Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9)},
                   {"Direct3DCreate9Ex", reinterpret_cast<void*>(&Direct3DCreate9Ex)}});
  module::registerBuiltinModule(
      "dxva2.dll", {{"DXVA2CreateDirect3DDeviceManager9", reinterpret_cast<void*>(&DXVA2CreateDirect3DDeviceManager9)},
                    {"DXVA2CreateVideoService", reinterpret_cast<void*>(&DXVA2CreateVideoService)}});
  module::registerBuiltinModule(
      "d3dx9_43.dll", {{"D3DXGetShaderConstantTable", reinterpret_cast<void*>(&D3DXGetShaderConstantTable)}});
}

namespace {
const bool kRegistered = (registerModules(), true);
}  // namespace

}  // namespace platform::d3d9

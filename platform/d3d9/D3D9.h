// Interfaces of the software Direct3D 9 stand-in: a deterministic device that
// does on the CPU what the media core asks of the GPU (textures and surfaces
// in system memory, pre-transformed quads, three pixel programs, blits,
// swap chains presenting into window surfaces). Objects are reference counted:
// a creator holds one reference, Release drops it.
#pragma once

#include "platform/d3d9/D3D9Types.h"

namespace platform::d3d9 {

// Declares the abstract classes through which callers reach the device without seeing its
// implementation. Control starts at Direct3DCreate9 or Direct3DCreate9Ex, whose object creates a
// device; the device then creates textures, surfaces, buffers, shaders and extra swap chains.
// Pixels enter through locked memory, are moved or drawn by device calls, and reach a window
// through a swap chain's Present. Most calls report through an HRESULT and hand new objects back
// through a pointer argument, and the caller owes each of those a Release.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Protected, so that callers can't delete through an interface pointer and have to go through
  // Release.
  virtual ~IUnknown() = default;
};

// One rectangle of pixels: the common currency of StretchRect, SetRenderTarget,
// GetRenderTargetData and a swap chain's back buffers.
class IDirect3DSurface9 : public IUnknown {
 public:
  virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
  // Planar formats (NV12, P010) lock as one block: the luma rows, then the
  // interleaved chroma rows, all with the same pitch.
  virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  // Ends the access begun by LockRect; the pointer from the lock must not be used afterwards.
  virtual HRESULT UnlockRect() = 0;
};

// Bound for drawing as a whole through SetTexture. Calls that want a surface, such as StretchRect,
// take one of its levels from GetSurfaceLevel.
class IDirect3DTexture9 : public IUnknown {
 public:
  virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
  virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) = 0;
  virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
  virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DVertexBuffer9 : public IUnknown {
 public:
  // Offset and size are in bytes, and data receives the address to write vertices to until Unlock.
  virtual HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) = 0;
  virtual HRESULT Unlock() = 0;
};

// Adds no methods: a caller can only hold it, pass it to SetPixelShader and release it.
class IDirect3DPixelShader9 : public IUnknown {};

// Ties back buffers to a window. A frame is drawn to the surface from GetBackBuffer and then shown
// with Present.
class IDirect3DSwapChain9 : public IUnknown {
 public:
  virtual HRESULT Present(const RECT* source, const RECT* dest, HWND overrideWindow, const void* dirtyRegion,
                          DWORD flags) = 0;
  virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) = 0;
};

// Holds the drawing state: target, textures, samplers, stream, shader and constants are set by
// separate calls and used by a later DrawPrimitive. It has no Present of its own; that is done on
// a swap chain.
class IDirect3DDevice9 : public IUnknown {
 public:
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT GetDeviceCaps(D3DCAPS9* caps) = 0;
  virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) = 0;
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
  // The parameters are passed by non-const pointer, as in Reset and CreateDevice, so the callee
  // may write to them; pass a copy if the originals matter.
  virtual HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) = 0;
  virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** texture, void* sharedHandle) = 0;
  virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                     void* sharedHandle) = 0;
  virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** surface, void* sharedHandle) = 0;
  virtual HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) = 0;
  virtual HRESULT UpdateTexture(IDirect3DTexture9* source, IDirect3DTexture9* dest) = 0;
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) = 0;
  // Scaling follows from the two rectangles having different sizes, and a YUV source is converted
  // to RGB on the way. The linear filter interpolates; other values take the nearest pixel.
  virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) = 0;
  virtual HRESULT BeginScene() = 0;
  virtual HRESULT EndScene() = 0;
  virtual HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, DWORD color, float z, DWORD stencil) = 0;
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
  virtual HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) = 0;
  virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
  virtual HRESULT SetFVF(DWORD fvf) = 0;
  // Stride is the distance in bytes between vertices and has to agree with the layout named by
  // SetFVF.
  virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* shader) = 0;
  // The count is in registers of four floats, so data must hold four times as many values: 3
  // registers read 12 floats.
  virtual HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4Count) = 0;
  // Takes the number of primitives and not of vertices: two triangles as a list use 6 vertices, as
  // a strip 4.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
};

// Adds nothing to the base; it exists as the type that CreateDeviceEx returns.
class IDirect3DDevice9Ex : public IDirect3DDevice9 {};

class IDirect3D9 : public IUnknown {
 public:
  virtual UINT GetAdapterCount() = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  // Asks about a source and target format pair without needing a device, so a caller can choose
  // its formats before creating one.
  virtual HRESULT CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT source, D3DFORMAT target) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
  // The adapter's configured description (NUL-terminated, cut to fit).
  virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) = 0;
};

class IDirect3D9Ex : public IDirect3D9 {
 public:
  // Differs from CreateDevice in the extra fullscreen mode argument and in returning the Ex device
  // type.
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* fullscreenMode,
                                 IDirect3DDevice9Ex** device) = 0;
};

// Entry points of the module "d3d9.dll".
using Direct3DCreate9Fn = IDirect3D9* (*)(UINT sdkVersion);
using Direct3DCreate9ExFn = HRESULT (*)(UINT sdkVersion, IDirect3D9Ex** out);
// Returns the object itself, so there is no status code to tell why a creation failed; the Ex
// variant reports one. The signatures must stay in step with the two function pointer types above.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** out);

// Frees a list that an interface allocated for its caller.
void CoTaskMemFree(void* memory);

}  // namespace platform::d3d9

// Types, constants and result codes of the software Direct3D 9 stand-in. The
// names are the platform's own, so that code written for it reads as usual;
// values are the platform's where a caller or a log line can see them.
#pragma once

#include <cstdint>

#include "platform/com/ComTypes.h"

namespace platform::d3d9 {

using com::FAILED;
using com::GUID;
using com::HRESULT;
using com::IID;
using com::RECT;
using com::REFIID;
using com::SUCCEEDED;
using UINT = uint32_t;
using DWORD = uint32_t;
using HWND = uint32_t;  // window id of the window stand-in

// Gives callers and the device code one shared vocabulary of result codes, flags, formats and
// plain structs. Nothing here holds state; the only code is two constexpr helpers that pack small
// numbers into one DWORD. The structs are passed by pointer across the interface calls, and
// Device.cpp fills several of them by position, so field order matters as much as the names.
// Interface ids are declared here and need one definition in a source file.
inline constexpr HRESULT S_OK = 0;
// Equal to S_OK, so either may be returned or compared against.
inline constexpr HRESULT D3D_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// By Direct3D convention this means the device cannot be reset yet, while D3DERR_DEVICENOTRESET
// means that Reset may be called now.
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

// Both Direct3D create functions compare the caller's version with this and refuse any other
// value.
inline constexpr UINT D3D_SDK_VERSION = 32;

// Puts the first character in the lowest byte. Each char goes through uint8_t first, because a
// negative char would otherwise sign-extend and set the higher bytes. 'N','V','1','2' (0x4E, 0x56,
// 0x31, 0x32) gives 0x3231564E.
inline constexpr DWORD makeFourCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | static_cast<DWORD>(static_cast<uint8_t>(b)) << 8 |
         static_cast<DWORD>(static_cast<uint8_t>(c)) << 16 | static_cast<DWORD>(static_cast<uint8_t>(d)) << 24;
}

enum D3DFORMAT : DWORD {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_L8 = 50,
  D3DFMT_NV12 = makeFourCC('N', 'V', '1', '2'),
  D3DFMT_P010 = makeFourCC('P', '0', '1', '0'),
  D3DFMT_YV12 = makeFourCC('Y', 'V', '1', '2'),
};

enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

// Usage values are single bits that callers combine with |, so test them with a mask rather than
// with ==.
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;

inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_NOWINDOWCHANGES = 0x800;

inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;

inline constexpr DWORD D3DFVF_XYZRHW = 0x4;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;

inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;

inline constexpr DWORD D3DCLEAR_TARGET = 0x1;

inline constexpr DWORD D3DPRESENTFLAG_VIDEO = 0x10;

// The shifts bind tighter than |, so (3, 0) gives 0xFFFF0300. A minor above 255 would spill into
// the major byte.
inline constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | major << 8 | minor; }

enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
// DrawPrimitive accepts only the fan, where n triangles take n + 2 vertices.
enum D3DPRIMITIVETYPE : DWORD { D3DPT_TRIANGLELIST = 4, D3DPT_TRIANGLESTRIP = 5, D3DPT_TRIANGLEFAN = 6 };
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DTEXTUREADDRESS : DWORD { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3 };

enum D3DSAMPLERSTATETYPE : DWORD {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
};

enum D3DRENDERSTATETYPE : DWORD {
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_ALPHABLENDENABLE = 27,
};

// Factors start at 1, so a zeroed state is not D3DBLEND_ZERO; defaults have to be given
// explicitly.
enum D3DBLEND : DWORD {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
};

// Only the capability fields that callers read.
struct D3DCAPS9 {
  // Device.cpp initializes this struct by position. Swapping two DWORD fields would still compile
  // and silently exchange their values.
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD DevCaps;
  DWORD PixelShaderVersion;
  DWORD VertexShaderVersion;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
};

struct D3DPRESENT_PARAMETERS {
  // For an additional swap chain, a width or height of 0 takes the window's client size, and
  // D3DFMT_UNKNOWN becomes D3DFMT_X8R8G8B8.
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  DWORD MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  // 0 falls back to the focus window.
  HWND hDeviceWindow;
  // Must be nonzero to create a device, since full-screen devices are refused.
  int32_t Windowed;
  int32_t EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

struct D3DDISPLAYMODEEX {
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  DWORD ScanLineOrdering;
};

struct D3DDEVICE_CREATION_PARAMETERS {
  UINT AdapterOrdinal;
  D3DDEVTYPE DeviceType;
  HWND hFocusWindow;
  DWORD BehaviorFlags;
};

struct D3DLOCKED_RECT {
  // Bytes from the start of one row to the next. It can exceed the bytes of visible pixels, so
  // step rows by it and not by the width.
  int32_t Pitch;
  void* pBits;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  DWORD Type;
  DWORD Usage;
  D3DPOOL Pool;
  DWORD MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};

// Only the description fields callers read.
struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512];
  char Description[512];
  char DeviceName[32];
};

struct D3DMATRIX {
  // Sixteen floats in a row in memory. SetMatrix passes them on as four registers, m[0] going to
  // the first.
  float m[4][4];
};

// Interface ids.
extern const IID IID_IUnknown;
extern const IID IID_IDirect3D9;
extern const IID IID_IDirect3D9Ex;
extern const IID IID_IDirect3DDevice9;
extern const IID IID_IDirect3DDevice9Ex;
extern const IID IID_IDirect3DTexture9;
extern const IID IID_IDirect3DSurface9;
extern const IID IID_IDirect3DDeviceManager9;
extern const IID IID_IDirectXVideoProcessorService;
extern const IID IID_IDirectXVideoAccelerationService;
extern const IID IID_IDirectXVideoDecoderService;

}  // namespace platform::d3d9

// Types, constants, descriptions and result codes of the software Direct3D 11
// and DXGI stand-in. The names are the platform's own, so that code written for
// it reads as usual; numbers are the platform's wherever a caller, a log line
// or a test can see them. Only what the renderer library uses is here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/ComTypes.h"

namespace platform::d3d11 {

using com::FAILED;
using com::GUID;
using com::HRESULT;
using com::IID;
using com::RECT;
using com::REFIID;
using com::SUCCEEDED;
using UINT = uint32_t;
using UINT8 = uint8_t;
using UINT16 = uint16_t;
using INT = int32_t;
using BOOL = int32_t;
using FLOAT = float;
using SIZE_T = size_t;
using WCHAR = char16_t;
using HWND = uint32_t;  // window id of the window stand-in

// Success codes have the top bit clear and failures have it set, so S_OK and S_FALSE both pass
// SUCCEEDED.
inline constexpr HRESULT S_OK = 0;
// A success that still carries a warning: D3D11CreateDevice answers it when the caller asked for
// neither a device nor a context, so SUCCEEDED alone does not prove that an object was made.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_HUNG = static_cast<HRESULT>(0x887A0006u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_RESET = static_cast<HRESULT>(0x887A0007u);

// One 64-bit id in two halves; two adapters are the same only if both halves match.
struct LUID {
  uint32_t LowPart;
  int32_t HighPart;
};

// The base of every interface. Objects are reference counted: a creator holds
// one reference, Release drops it, the last one destroys the object.
class IUnknown {
 public:
  // By the COM rule a successful answer carries a new reference, which the caller must release.
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  // Protected, so a caller cannot delete through an interface pointer and has to go through
  // Release; virtual, so that the last Release destroys the whole implementing object.
  virtual ~IUnknown() = default;
};

// ---- DXGI ----

enum DXGI_FORMAT : UINT {
  DXGI_FORMAT_UNKNOWN = 0,
  // Three floats, 12 bytes: the step CreateInputLayout adds after a POSITION element.
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  // Two floats, 8 bytes: the step CreateInputLayout adds after a TEXCOORD element.
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R10G10B10A2_UNORM = 24,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  // 8-bit 4:2:0. Chroma has half the luma's width and height, so a 4x4 picture has 4 luma rows and
  // 2 interleaved chroma rows, and both sides must be even.
  DXGI_FORMAT_NV12 = 103,
  // Laid out like NV12, but with 16-bit samples that hold their 10 bits at the top.
  DXGI_FORMAT_P010 = 104,
};

struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

// A fraction keeps rates exact that a whole number cannot: 60000 / 1001 is about 59.94 Hz.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  UINT ScanlineOrdering;
  UINT Scaling;
};

using DXGI_USAGE = UINT;
inline constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
inline constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

enum DXGI_SWAP_EFFECT : UINT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

struct DXGI_ADAPTER_DESC1 {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
  UINT Flags;
};

enum DXGI_COLOR_SPACE_TYPE : UINT {
  DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709 = 0,
  // BT.2020 primaries with the PQ (SMPTE 2084) curve, the space of HDR10 output.
  DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020 = 12,
};

enum DXGI_MODE_ROTATION : UINT { DXGI_MODE_ROTATION_UNSPECIFIED = 0, DXGI_MODE_ROTATION_IDENTITY = 1 };

struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  void* Monitor;
};

// Repeats the fields of DXGI_OUTPUT_DESC in the same order and then adds the colour data. The two
// are separate types, so a change to the shared part has to be made in both.
struct DXGI_OUTPUT_DESC1 {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  void* Monitor;
  UINT BitsPerColor;
  DXGI_COLOR_SPACE_TYPE ColorSpace;
  FLOAT RedPrimary[2];
  FLOAT GreenPrimary[2];
  FLOAT BluePrimary[2];
  FLOAT WhitePoint[2];
  FLOAT MinLuminance;
  FLOAT MaxLuminance;
  FLOAT MaxFullFrameLuminance;
};

enum DXGI_HDR_METADATA_TYPE : UINT { DXGI_HDR_METADATA_TYPE_NONE = 0, DXGI_HDR_METADATA_TYPE_HDR10 = 1 };

// Chromaticities are whole numbers in steps of 1/50000, so a white point x of 0.3127 is stored as
// 15635.
struct DXGI_HDR_METADATA_HDR10 {
  UINT16 RedPrimary[2];
  UINT16 GreenPrimary[2];
  UINT16 BluePrimary[2];
  UINT16 WhitePoint[2];
  UINT MaxMasteringLuminance;
  UINT MinMasteringLuminance;
  UINT16 MaxContentLightLevel;
  UINT16 MaxFrameAverageLightLevel;
};
// SetHDRMetaData takes an untyped pointer and a byte size, so the size is part of the contract:
// eight 16-bit coordinates (16), two 32-bit luminances (8) and two 16-bit light levels (4) make 28
// with no padding.
static_assert(sizeof(DXGI_HDR_METADATA_HDR10) == 28);

inline constexpr UINT DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT = 0x1;

// ---- Direct3D 11 ----

enum D3D_FEATURE_LEVEL : UINT {
  D3D_FEATURE_LEVEL_10_0 = 0xA000,
  D3D_FEATURE_LEVEL_10_1 = 0xA100,
  D3D_FEATURE_LEVEL_11_0 = 0xB000,
  D3D_FEATURE_LEVEL_11_1 = 0xB100,
};

enum D3D_DRIVER_TYPE : UINT {
  D3D_DRIVER_TYPE_UNKNOWN = 0,
  D3D_DRIVER_TYPE_HARDWARE = 1,
  D3D_DRIVER_TYPE_REFERENCE = 2,
  D3D_DRIVER_TYPE_NULL = 3,
  D3D_DRIVER_TYPE_SOFTWARE = 4,
  D3D_DRIVER_TYPE_WARP = 5,
};

inline constexpr UINT D3D11_CREATE_DEVICE_BGRA_SUPPORT = 0x20;
inline constexpr UINT D3D11_CREATE_DEVICE_VIDEO_SUPPORT = 0x800;
// D3D11CreateDevice refuses any other version with E_INVALIDARG.
inline constexpr UINT D3D11_SDK_VERSION = 7;

enum D3D11_USAGE : UINT {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};

inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
inline constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr UINT D3D11_BIND_DECODER = 0x200;

inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
// A bit of its own beside the write flag. Staging resources may combine the two; dynamic ones must
// have the write flag alone.
inline constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;

enum D3D11_RESOURCE_DIMENSION : UINT {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  // 3 and not 2, because the platform gives 2 to one-dimensional textures.
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
};

struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  // Must be 1. Zero, which asks the platform for a full MIP chain, is refused by CreateTexture2D.
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

// Textures take an array of these, one entry per array slice, with SysMemPitch as the byte step
// between source rows. CreateBuffer reads pSysMem only.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

// Distinct values, not flags to test bit by bit: WRITE_NO_OVERWRITE is 5, yet it does not mean
// WRITE_DISCARD plus READ.
enum D3D11_MAP : UINT {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  // The byte step from one row to the next. It can be larger than the pixels of a row need, so
  // walk rows by this value and not by the width.
  UINT RowPitch;
  UINT DepthPitch;
};

// right, bottom and back are exclusive: a 64x32 region at the origin has right 64, bottom 32,
// front 0 and back 1.
struct D3D11_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

enum D3D11_SRV_DIMENSION : UINT {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
};

struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};

struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  // Must be 1 here: a view covers the single slice named by FirstArraySlice.
  UINT ArraySize;
};

struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  // ViewDimension tells which member is live, so set it together with the member;
  // CreateShaderResourceView reads the slice only from the array form.
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
  };
};

enum D3D11_RTV_DIMENSION : UINT {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
};

struct D3D11_TEX2D_RTV {
  UINT MipSlice;
};

struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};

struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  // Chosen by ViewDimension as in the shader resource view. In both members MipSlice has to be 0,
  // since textures have one level.
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
  };
};

enum D3D11_FILTER : UINT {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  // The linear bits for MIP (0x1), magnification (0x4) and minification (0x10) together.
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
};

// CreateSamplerState accepts only WRAP and CLAMP for U and V, and does not look at W.
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
};

enum D3D11_COMPARISON_FUNC : UINT {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_ALWAYS = 8,
};

// The largest finite float; as MaxLOD it sets no upper limit in practice.
inline constexpr FLOAT D3D11_FLOAT32_MAX = 3.402823466e+38f;

struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};

enum D3D11_FILL_MODE : UINT { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
// CreateRasterizerState tests the range from NONE to BACK, so the values must stay consecutive.
enum D3D11_CULL_MODE : UINT { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };

struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

// Each factor multiplies the source or the target colour before the two are added. With SRC_ALPHA
// and INV_SRC_ALPHA, a source alpha of 0.25 gives 0.25 of the source plus 0.75 of the target.
enum D3D11_BLEND : UINT {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
};

enum D3D11_BLEND_OP : UINT { D3D11_BLEND_OP_ADD = 1 };

// One bit each for red (1), green (2), blue (4) and alpha (8).
inline constexpr UINT8 D3D11_COLOR_WRITE_ENABLE_ALL = 0xF;

// While BlendEnable is 0 the factors and operations are not checked, so they may stay zero
// although zero is no valid D3D11_BLEND.
struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  UINT8 RenderTargetWriteMask;
};

struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  BOOL IndependentBlendEnable;
  // Only entry 0 is checked, as CreateBlendState refuses independent blending.
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

enum D3D11_INPUT_CLASSIFICATION : UINT { D3D11_INPUT_PER_VERTEX_DATA = 0, D3D11_INPUT_PER_INSTANCE_DATA = 1 };

struct D3D11_INPUT_ELEMENT_DESC {
  // Compared case-sensitively and without its number: write "TEXCOORD" with SemanticIndex 0, not
  // "TEXCOORD0".
  const char* SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  // Each vertex after the second adds a triangle, so a quad takes 4 vertices here and 6 as a list.
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

// CheckFormatSupport bits.
inline constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
inline constexpr UINT D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
inline constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x100;
// CreateTexture2D demands this bit of a format before it accepts the render-target binding;
// sampling and decoder output are handled alike with their own bits.
inline constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_DISPLAY = 0x80000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_DECODER_OUTPUT = 0x10000000;

// Pipeline slot counts of the stand-in (the platform allows more; the
// renderer library uses the first few).
inline constexpr UINT D3D11_STANDIN_SHADER_RESOURCE_SLOTS = 16;
inline constexpr UINT D3D11_STANDIN_SAMPLER_SLOTS = 16;
inline constexpr UINT D3D11_STANDIN_CONSTANT_BUFFER_SLOTS = 14;

}  // namespace platform::d3d11

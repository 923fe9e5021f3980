// The stand-in's "dxva2.dll": the device manager that hands a Direct3D 9
// device to decoders, and video processors that turn NV12 / P010 surfaces
// into RGB render targets.
#pragma once

#include "platform/d3d9/D3D9.h"

namespace platform::d3d9 {

using HANDLE = void*;

class IDirect3DDeviceManager9 : public IUnknown {
 public:
  // Makes `device` the managed device; the token must be the manager's own.
  virtual HRESULT ResetDevice(IDirect3DDevice9* device, UINT resetToken) = 0;
  virtual HRESULT OpenDeviceHandle(HANDLE* handle) = 0;
  virtual HRESULT CloseDeviceHandle(HANDLE handle) = 0;
  virtual HRESULT LockDevice(HANDLE handle, IDirect3DDevice9** device, int32_t block) = 0;
  virtual HRESULT UnlockDevice(HANDLE handle, int32_t saveState) = 0;
  // A video service (decoder or processor) of the managed device.
  virtual HRESULT GetVideoService(HANDLE handle, REFIID iid, void** service) = 0;
};

// The decoders the adapter offers. Lists are allocated for the caller, who
// frees them with CoTaskMemFree.
class IDirectXVideoDecoderService : public IUnknown {
 public:
  virtual HRESULT GetDecoderDeviceGuids(UINT* count, GUID** guids) = 0;
  virtual HRESULT GetDecoderRenderTargets(REFIID guid, UINT* count, D3DFORMAT** formats) = 0;
};

enum DXVA2_SampleFormat : uint32_t { DXVA2_SampleProgressiveFrame = 2 };
enum DXVA2_NominalRange : uint32_t { DXVA2_NominalRange_Unknown = 0, DXVA2_NominalRange_0_255 = 1, DXVA2_NominalRange_16_235 = 2 };
enum DXVA2_VideoTransferMatrix : uint32_t {
  DXVA2_VideoTransferMatrix_Unknown = 0,
  DXVA2_VideoTransferMatrix_BT709 = 1,
  DXVA2_VideoTransferMatrix_BT601 = 2,
};

struct DXVA2_ExtendedFormat {
  uint32_t SampleFormat = 0;
  uint32_t VideoChromaSubsampling = 0;
  uint32_t NominalRange = 0;
  uint32_t VideoTransferMatrix = 0;
  uint32_t VideoLighting = 0;
  uint32_t VideoPrimaries = 0;
  uint32_t VideoTransferFunction = 0;
};

struct DXVA2_Frequency {
  UINT Numerator;
  UINT Denominator;
};

struct DXVA2_VideoDesc {
  UINT SampleWidth;
  UINT SampleHeight;
  DXVA2_ExtendedFormat SampleFormat;
  D3DFORMAT Format;
  DXVA2_Frequency InputSampleFreq;
  DXVA2_Frequency OutputFrameFreq;
  UINT UABProtectionLevel;
  UINT Reserved;
};

// A signed 16.16 fixed-point value.
struct DXVA2_Fixed32 {
  uint16_t Fraction;
  int16_t Value;
};

struct DXVA2_ValueRange {
  DXVA2_Fixed32 MinValue;
  DXVA2_Fixed32 MaxValue;
  DXVA2_Fixed32 DefaultValue;
  DXVA2_Fixed32 StepSize;
};

struct DXVA2_ProcAmpValues {
  DXVA2_Fixed32 Brightness;
  DXVA2_Fixed32 Contrast;
  DXVA2_Fixed32 Hue;
  DXVA2_Fixed32 Saturation;
};

struct DXVA2_FilterValues {
  DXVA2_Fixed32 Level;
  DXVA2_Fixed32 Threshold;
  DXVA2_Fixed32 Radius;
};

struct DXVA2_AYUVSample16 {
  uint16_t Cr;
  uint16_t Cb;
  uint16_t Y;
  uint16_t Alpha;
};

struct DXVA2_VideoProcessBltParams {
  int64_t TargetFrame;
  RECT TargetRect;
  struct {
    int32_t cx;
    int32_t cy;
  } ConstrictionSize;
  UINT StreamingFlags;
  DXVA2_AYUVSample16 BackgroundColor;
  DXVA2_ExtendedFormat DestFormat;
  DXVA2_ProcAmpValues ProcAmpValues;
  DXVA2_Fixed32 Alpha;
  DXVA2_FilterValues NoiseFilterLuma;
  DXVA2_FilterValues NoiseFilterChroma;
  DXVA2_FilterValues DetailFilterLuma;
  DXVA2_FilterValues DetailFilterChroma;
  DWORD DestData;
};

struct DXVA2_VideoSample {
  int64_t Start;
  int64_t End;
  DXVA2_ExtendedFormat SampleFormat;
  IDirect3DSurface9* SrcSurface;
  RECT SrcRect;
  RECT DstRect;
  DXVA2_Fixed32 PlanarAlpha;
  DWORD SampleData;
};

inline constexpr UINT DXVA2_VideoProcess_YUV2RGB = 0x1;

inline constexpr UINT DXVA2_ProcAmp_Brightness = 0x1;
inline constexpr UINT DXVA2_ProcAmp_Contrast = 0x2;
inline constexpr UINT DXVA2_ProcAmp_Hue = 0x4;
inline constexpr UINT DXVA2_ProcAmp_Saturation = 0x8;

struct DXVA2_VideoProcessorCaps {
  UINT DeviceCaps;
  D3DPOOL InputPool;
  UINT NumForwardRefSamples;
  UINT NumBackwardRefSamples;
  UINT Reserved;
  UINT DeinterlaceTechnology;
  UINT ProcAmpControlCaps;
  UINT VideoProcessorOperations;
  UINT NoiseFilterTechnology;
  UINT DetailFilterTechnology;
};

class IDirectXVideoProcessor : public IUnknown {
 public:
  virtual HRESULT GetProcAmpRange(UINT procAmpCap, DXVA2_ValueRange* range) = 0;
  virtual HRESULT VideoProcessBlt(IDirect3DSurface9* renderTarget, const DXVA2_VideoProcessBltParams* params,
                                  const DXVA2_VideoSample* samples, UINT sampleCount, HANDLE* complete) = 0;
};

class IDirectXVideoProcessorService : public IUnknown {
 public:
  // Lists are allocated for the caller, who frees them with CoTaskMemFree.
  virtual HRESULT GetVideoProcessorDeviceGuids(const DXVA2_VideoDesc* desc, UINT* count, GUID** guids) = 0;
  virtual HRESULT GetVideoProcessorCaps(REFIID guid, const DXVA2_VideoDesc* desc, D3DFORMAT renderTargetFormat,
                                        DXVA2_VideoProcessorCaps* caps) = 0;
  virtual HRESULT GetVideoProcessorRenderTargets(REFIID guid, const DXVA2_VideoDesc* desc, UINT* count,
                                                 D3DFORMAT** formats) = 0;
  virtual HRESULT CreateVideoProcessor(REFIID guid, const DXVA2_VideoDesc* desc, D3DFORMAT renderTargetFormat,
                                       UINT maxSubStreams, IDirectXVideoProcessor** processor) = 0;
};

using DXVA2CreateDirect3DDeviceManager9Fn = HRESULT (*)(UINT* resetToken, IDirect3DDeviceManager9** manager);
using DXVA2CreateVideoServiceFn = HRESULT (*)(IDirect3DDevice9* device, REFIID iid, void** service);
HRESULT DXVA2CreateDirect3DDeviceManager9(UINT* resetToken, IDirect3DDeviceManager9** manager);
HRESULT DXVA2CreateVideoService(IDirect3DDevice9* device, REFIID iid, void** service);

// A processor that the default adapter offers.
extern const GUID kStandInVideoProcessorGuid;

}  // namespace platform::d3d9

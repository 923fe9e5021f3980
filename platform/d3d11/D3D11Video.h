// The video face of the Direct3D 11 stand-in: the decoder profiles an adapter
// offers (none unless the machine's configuration lists some, so hardware
// decoding stays unsupported by default) and the video processor, whose blit
// scales and converts a YCbCr or BGRA picture into a BGRA target on the CPU.
// ID3D11VideoDevice comes from ID3D11Device::QueryInterface, ID3D11VideoContext
// from the immediate context's.
#pragma once

#include "platform/d3d11/D3D11.h"
#include "platform/d3d11/Export.h"

namespace platform::d3d11 {

using com::GUID;
using com::RECT;

enum D3D11_VIDEO_FRAME_FORMAT : UINT { D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE = 0 };
enum D3D11_VIDEO_USAGE : UINT { D3D11_VIDEO_USAGE_PLAYBACK_NORMAL = 0 };

struct D3D11_VIDEO_PROCESSOR_CONTENT_DESC {
  D3D11_VIDEO_FRAME_FORMAT InputFrameFormat;
  DXGI_RATIONAL InputFrameRate;
  UINT InputWidth;
  UINT InputHeight;
  DXGI_RATIONAL OutputFrameRate;
  UINT OutputWidth;
  UINT OutputHeight;
  D3D11_VIDEO_USAGE Usage;
};

inline constexpr UINT D3D11_VIDEO_PROCESSOR_FEATURE_CAPS_METADATA_HDR10 = 0x800;

struct D3D11_VIDEO_PROCESSOR_CAPS {
  UINT DeviceCaps;
  UINT FeatureCaps;
  UINT FilterCaps;
  UINT InputFormatCaps;
  UINT AutoStreamCaps;
  UINT StereoCaps;
  UINT RateConversionCapsCount;
  UINT MaxInputStreams;
  UINT MaxStreamStates;
};

// Usage: 0 playback, 1 processing. RGB_Range: 0 full, 1 limited.
// YCbCr_Matrix: 0 BT.601, 1 BT.709. Nominal_Range: 1 16-235, 2 0-255.
struct D3D11_VIDEO_PROCESSOR_COLOR_SPACE {
  UINT Usage : 1;
  UINT RGB_Range : 1;
  UINT YCbCr_Matrix : 1;
  UINT YCbCr_xvYCC : 1;
  UINT Nominal_Range : 2;
  UINT Reserved : 26;
};

enum D3D11_VPIV_DIMENSION : UINT { D3D11_VPIV_DIMENSION_UNKNOWN = 0, D3D11_VPIV_DIMENSION_TEXTURE2D = 1 };
enum D3D11_VPOV_DIMENSION : UINT { D3D11_VPOV_DIMENSION_UNKNOWN = 0, D3D11_VPOV_DIMENSION_TEXTURE2D = 1 };

struct D3D11_TEX2D_VPIV {
  UINT MipSlice;
  UINT ArraySlice;
};

struct D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC {
  UINT FourCC;
  D3D11_VPIV_DIMENSION ViewDimension;
  D3D11_TEX2D_VPIV Texture2D;
};

struct D3D11_TEX2D_VPOV {
  UINT MipSlice;
};

struct D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC {
  D3D11_VPOV_DIMENSION ViewDimension;
  D3D11_TEX2D_VPOV Texture2D;
};

class ID3D11VideoProcessorInputView;

struct D3D11_VIDEO_PROCESSOR_STREAM {
  BOOL Enable;
  UINT OutputIndex;
  UINT InputFrameOrField;
  UINT PastFrames;
  UINT FutureFrames;
  ID3D11VideoProcessorInputView** ppPastSurfaces;
  ID3D11VideoProcessorInputView* pInputSurface;
  ID3D11VideoProcessorInputView** ppFutureSurfaces;
  ID3D11VideoProcessorInputView** ppPastSurfacesRight;
  ID3D11VideoProcessorInputView* pInputSurfaceRight;
  ID3D11VideoProcessorInputView** ppFutureSurfacesRight;
};

class ID3D11VideoProcessorEnumerator : public ID3D11DeviceChild {
 public:
  virtual HRESULT GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) = 0;
  virtual HRESULT GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) = 0;
};

class ID3D11VideoProcessor : public ID3D11DeviceChild {
 public:
  virtual void GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) = 0;
};

class ID3D11VideoProcessorInputView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc) = 0;
};

class ID3D11VideoProcessorOutputView : public ID3D11View {
 public:
  virtual void GetDesc(D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc) = 0;
};

class ID3D11VideoDevice : public IUnknown {
 public:
  virtual HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                 ID3D11VideoProcessorEnumerator** enumerator) = 0;
  virtual HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                       ID3D11VideoProcessor** processor) = 0;
  // A view of one array slice of an NV12, P010 or B8G8R8A8 texture.
  virtual HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                                const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                ID3D11VideoProcessorInputView** view) = 0;
  // A view of a B8G8R8A8 texture with render-target binding.
  virtual HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                                 const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                 ID3D11VideoProcessorOutputView** view) = 0;
  virtual UINT GetVideoDecoderProfileCount() = 0;
  virtual HRESULT GetVideoDecoderProfile(UINT index, GUID* profile) = 0;
  virtual HRESULT CheckVideoDecoderFormat(const GUID* profile, DXGI_FORMAT format, BOOL* supported) = 0;
};

// Stream state lives with the processor. The blit reads stream 0's input
// (its source rectangle, full picture when unset) and scales it into its
// destination rectangle of the target (the whole target when unset) with
// libswscale's bilinear filter (accurate rounding, full chroma); YCbCr is read in the stream's matrix and
// nominal range and written as full-range RGB with opaque alpha.
class ID3D11VideoContext : public ID3D11DeviceChild {
 public:
  virtual void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                                 const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) = 0;
  virtual void VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                                 const RECT* rect) = 0;
  virtual void VideoProcessorSetStreamDestRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                               const RECT* rect) = 0;
  virtual HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view,
                                    UINT outputFrame, UINT streamCount,
                                    const D3D11_VIDEO_PROCESSOR_STREAM* streams) = 0;
};

PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11VideoDevice;
PLATFORM_D3D11_EXPORT extern const IID IID_ID3D11VideoContext;

}  // namespace platform::d3d11

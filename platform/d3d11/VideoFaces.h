// The video faces of a stand-in device and its immediate context (private to
// this library). Each lives inside its owner and shares its reference count.
#pragma once

#include "platform/d3d11/D3D11Video.h"
#include "platform/d3d11/Objects.h"

namespace platform::d3d11::detail {

// Gives a device and its immediate context their video interfaces without separate COM objects.
// Identity and lifetime calls go to the owner, so a reference taken on a face keeps the owner
// alive, and a query on it is answered as if made on the owner. The work itself goes through the
// core, which both faces hold and against which incoming objects are compared. The device face
// creates the processor and views that the context face then configures and blits with.
class VideoDeviceFace final : public ID3D11VideoDevice {
 public:
  VideoDeviceFace(IUnknown* owner, CorePtr core) : owner_(owner), core_(std::move(core)) {}
  // Forwarding keeps COM identity intact: asking a face for IUnknown gives the same answer as
  // asking its owner.
  HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }

  HRESULT CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                         ID3D11VideoProcessorEnumerator** enumerator) override;
  HRESULT CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                               ID3D11VideoProcessor** processor) override;
  HRESULT CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                        const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                        ID3D11VideoProcessorInputView** view) override;
  HRESULT CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator* enumerator,
                                         const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                         ID3D11VideoProcessorOutputView** view) override;
  UINT GetVideoDecoderProfileCount() override;
  HRESULT GetVideoDecoderProfile(UINT index, GUID* profile) override;
  HRESULT CheckVideoDecoderFormat(const GUID* profile, DXGI_FORMAT format, BOOL* supported) override;

 private:
  // A plain pointer without a reference of its own. As the face lives inside its owner, a counted
  // one would form a cycle and the owner would never be destroyed.
  IUnknown* owner_;
  CorePtr core_;
};

// The stream setters and the blit each hold the core's guard for the whole call, so a new method
// that touches a processor's stream state should take it as well.
class VideoContextFace final : public ID3D11VideoContext {
 public:
  VideoContextFace(IUnknown* owner, CorePtr core) : owner_(owner), core_(std::move(core)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override { return owner_->QueryInterface(iid, out); }
  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }

  void VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                         const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) override;
  void VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                         const RECT* rect) override;
  void VideoProcessorSetStreamDestRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                       const RECT* rect) override;
  // A failing HRESULT is also how a rectangle accepted earlier by a setter turns out not to fit.
  HRESULT VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view, UINT outputFrame,
                            UINT streamCount, const D3D11_VIDEO_PROCESSOR_STREAM* streams) override;

 private:
  IUnknown* owner_;
  CorePtr core_;
};

}  // namespace platform::d3d11::detail

// The video processor's objects of the stand-in (private to this library):
// enumerators, processors with their stream state, and the input and output
// views that name the texture a blit reads or writes.
#pragma once

#include "platform/d3d11/D3D11Video.h"
#include "platform/d3d11/Objects.h"

namespace platform::d3d11::detail {

// Holds what passes between the video device, which creates these objects, and the video context,
// which uses them. An enumerator carries the content description that a processor copies; the
// processor carries the stream state that the setters change and the blit reads; a view ties a
// texture to one slice. Enumerators and processors expose their core, and views expose it through
// their texture, so that objects of different devices are not mixed.
class VideoEnumeratorImpl final : public RefCounted<ID3D11VideoProcessorEnumerator> {
 public:
  VideoEnumeratorImpl(CorePtr core, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc)
      : core_(std::move(core)), desc_(desc) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return answerQuery(iid == IID_IUnknown, this, static_cast<ID3D11VideoProcessorEnumerator*>(this), out);
  }
  HRESULT GetVideoProcessorContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) override {
    // Unlike the void getters below, this can report a null pointer as an error.
    if (!caps) return E_INVALIDARG;
    *caps = D3D11_VIDEO_PROCESSOR_CAPS{};
    caps->FeatureCaps = core_->adapter.videoProcessorFeatureCaps;
    // These three limits mirror what the code accepts: rate conversion index 0, and stream 0
    // alone. Raising one means extending CreateVideoProcessor or the context as well.
    caps->RateConversionCapsCount = 1;
    caps->MaxInputStreams = 1;
    caps->MaxStreamStates = 1;
    return S_OK;
  }
  const CorePtr& core() const { return core_; }
  const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc() const { return desc_; }

 private:
  CorePtr core_;
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
};

// Stream 0's state, as the video context sets it.
struct VideoStreamState {
  // Zeroed, which the blit reads as BT.601 with limited range until a colour space is set.
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE colorSpace{};
  // While false, source is meaningless and the blit takes the whole picture; destSet and dest work
  // the same way.
  bool sourceSet = false;
  RECT source{};
  bool destSet = false;
  RECT dest{};
};

class VideoProcessorImpl final : public RefCounted<ID3D11VideoProcessor> {
 public:
  VideoProcessorImpl(CorePtr core, const D3D11_VIDEO_PROCESSOR_CONTENT_DESC& desc)
      : core_(std::move(core)), desc_(desc) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return answerQuery(iid == IID_IUnknown, this, static_cast<ID3D11VideoProcessor*>(this), out);
  }
  void GetContentDesc(D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc) override {
    if (desc) *desc = desc_;
  }
  const CorePtr& core() const { return core_; }
  // Public because the context's setters write it and the blit reads it, both under the core's
  // guard.
  VideoStreamState stream;

 private:
  CorePtr core_;
  D3D11_VIDEO_PROCESSOR_CONTENT_DESC desc_;
};

// One template serves input and output views, which differ only in interface and description type.
template <class Interface, class Desc>
class VideoView final : public RefCounted<Interface> {
 public:
  VideoView(TextureImpl* texture, const Desc& desc, UINT slice) : texture_(texture), desc_(desc), slice_(slice) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return answerQuery(iid == IID_IUnknown, this, static_cast<Interface*>(this), out);
  }
  void GetResource(ID3D11Resource** resource) override {
    if (!resource) return;
    // The caller receives a reference of its own and must release it.
    texture_->AddRef();
    *resource = texture_.get();
  }
  void GetDesc(Desc* desc) override {
    if (desc) *desc = desc_;
  }
  // A borrowed pointer with no added reference, to be used only while the view is alive.
  TextureImpl* texture() const { return texture_.get(); }
  UINT slice() const { return slice_; }

 private:
  Ref<TextureImpl> texture_;
  Desc desc_;
  // For an input view this is the checked array slice, for an output view 0.
  UINT slice_;
};
using VideoInputViewImpl = VideoView<ID3D11VideoProcessorInputView, D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC>;
using VideoOutputViewImpl = VideoView<ID3D11VideoProcessorOutputView, D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC>;

}  // namespace platform::d3d11::detail

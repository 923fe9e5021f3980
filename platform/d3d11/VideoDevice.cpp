// ID3D11VideoDevice of the stand-in: the adapter's decoder profiles from the
// machine's configuration, and the video processor's objects with the checks
// the platform makes when they are created.
#include <algorithm>
#include <new>

#include "platform/d3d11/VideoFaces.h"
#include "platform/d3d11/VideoObjects.h"

namespace platform::d3d11::detail {
namespace {

// Creates the video processor's objects and answers queries about decoder profiles. An enumerator
// has to come first, since the processor and both kinds of view demand one from the same device,
// recognised by its shared core. Each creation checks the device's state, then the arguments, and
// only then allocates through one helper that turns memory exhaustion into an error code. The
// decoder queries create nothing and read the profile list held in the core's adapter
// configuration.
constexpr UINT kMaxVideoSide = 16384;

// Callers must have ruled out a null out pointer, as it is written on both paths. Only bad_alloc
// is translated; another exception from a constructor would pass through to the caller.
template <class Impl, class Interface, class... Args>
HRESULT makeVideoObject(Interface** out, Args&&... args) {
  try {
    *out = new Impl(std::forward<Args>(args)...);
    return S_OK;
  } catch (const std::bad_alloc&) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
}

// Both ends are inclusive: 1 and 16384 fit, 0 and 16385 do not.
bool sideFits(UINT side) { return side >= 1 && side <= kMaxVideoSide; }

// The stand-in texture behind a resource of this device, or null.
TextureImpl* videoTextureOf(ID3D11Resource* resource, const CorePtr& core) {
  // A null resource, one that is not a texture of this kind and one from another device all end as
  // null, so callers test once.
  auto* texture = dynamic_cast<TextureImpl*>(resource);
  return texture && texture->core() == core ? texture : nullptr;
}

// A true result also proves the concrete type, which is what permits the static_cast in
// CreateVideoProcessor.
bool enumeratorOfDevice(ID3D11VideoProcessorEnumerator* enumerator, const CorePtr& core) {
  auto* impl = dynamic_cast<VideoEnumeratorImpl*>(enumerator);
  return impl && impl->core() == core;
}

}  // namespace

HRESULT VideoDeviceFace::CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                        ID3D11VideoProcessorEnumerator** enumerator) {
  if (const HRESULT hr = core_->check("CreateVideoProcessorEnumerator"); FAILED(hr)) return hr;
  if (!desc || !enumerator) return E_INVALIDARG;
  // All four sides are checked here because the processor later copies this description without
  // checking it again.
  if (!sideFits(desc->InputWidth) || !sideFits(desc->InputHeight) || !sideFits(desc->OutputWidth) ||
      !sideFits(desc->OutputHeight) || desc->InputFrameFormat != D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE)
    return E_INVALIDARG;
  return makeVideoObject<VideoEnumeratorImpl>(enumerator, core_, *desc);
}

HRESULT VideoDeviceFace::CreateVideoProcessor(ID3D11VideoProcessorEnumerator* enumerator, UINT rateConversionIndex,
                                              ID3D11VideoProcessor** processor) {
  if (const HRESULT hr = core_->check("CreateVideoProcessor"); FAILED(hr)) return hr;
  // Index 0 is the only one accepted, in line with the single rate conversion that the
  // enumerator's caps report.
  if (!processor || !enumeratorOfDevice(enumerator, core_) || rateConversionIndex != 0) return E_INVALIDARG;
  // The processor stores its own copy of the description and no pointer to the enumerator, so it
  // does not depend on the enumerator staying alive.
  return makeVideoObject<VideoProcessorImpl>(processor, core_, static_cast<VideoEnumeratorImpl*>(enumerator)->desc());
}

HRESULT VideoDeviceFace::CreateVideoProcessorInputView(ID3D11Resource* resource,
                                                       ID3D11VideoProcessorEnumerator* enumerator,
                                                       const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                       ID3D11VideoProcessorInputView** view) {
  if (const HRESULT hr = core_->check("CreateVideoProcessorInputView"); FAILED(hr)) return hr;
  TextureImpl* texture = videoTextureOf(resource, core_);
  if (!texture || !desc || !view || !enumeratorOfDevice(enumerator, core_)) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC& t = texture->desc();
  const bool formatFits =
      t.Format == DXGI_FORMAT_NV12 || t.Format == DXGI_FORMAT_P010 || t.Format == DXGI_FORMAT_B8G8R8A8_UNORM;
  // The slice must exist: with an ArraySize of 3, slices 0 to 2 pass and 3 fails. The three
  // formats let through are exactly those swsFormatOf can map for the blit.
  if (!formatFits || desc->ViewDimension != D3D11_VPIV_DIMENSION_TEXTURE2D || desc->FourCC != 0 ||
      desc->Texture2D.MipSlice != 0 || desc->Texture2D.ArraySlice >= t.ArraySize)
    return E_INVALIDARG;
  // The slice is passed separately because the view template serves two description types and does
  // not look inside them.
  return makeVideoObject<VideoInputViewImpl>(view, texture, *desc, desc->Texture2D.ArraySlice);
}

HRESULT VideoDeviceFace::CreateVideoProcessorOutputView(ID3D11Resource* resource,
                                                        ID3D11VideoProcessorEnumerator* enumerator,
                                                        const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                        ID3D11VideoProcessorOutputView** view) {
  if (const HRESULT hr = core_->check("CreateVideoProcessorOutputView"); FAILED(hr)) return hr;
  TextureImpl* texture = videoTextureOf(resource, core_);
  if (!texture || !desc || !view || !enumeratorOfDevice(enumerator, core_)) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC& t = texture->desc();
  // The blit writes BGRA whatever its input was, so no other target format can be admitted without
  // changing the scaler's output format too.
  if (t.Format != DXGI_FORMAT_B8G8R8A8_UNORM || !(t.BindFlags & D3D11_BIND_RENDER_TARGET) ||
      desc->ViewDimension != D3D11_VPOV_DIMENSION_TEXTURE2D || desc->Texture2D.MipSlice != 0)
    return E_INVALIDARG;
  // The fixed slice 0 matches the blit, which writes to subresource 0.
  return makeVideoObject<VideoOutputViewImpl>(view, texture, *desc, 0u);
}

UINT VideoDeviceFace::GetVideoDecoderProfileCount() {
  // There is no error code to return here, so a removed device reports no profiles and a loop over
  // the count simply ends.
  if (core_->removed()) return 0;
  return static_cast<UINT>(core_->adapter.decoderProfiles.size());
}

HRESULT VideoDeviceFace::GetVideoDecoderProfile(UINT index, GUID* profile) {
  if (const HRESULT hr = core_->check("GetVideoDecoderProfile"); FAILED(hr)) return hr;
  const auto& profiles = core_->adapter.decoderProfiles;
  // Valid indexes run from 0 to the count minus one; an empty list refuses every index.
  if (!profile || index >= profiles.size()) return E_INVALIDARG;
  *profile = profiles[index].profile;
  return S_OK;
}

HRESULT VideoDeviceFace::CheckVideoDecoderFormat(const GUID* profile, DXGI_FORMAT format, BOOL* supported) {
  if (const HRESULT hr = core_->check("CheckVideoDecoderFormat"); FAILED(hr)) return hr;
  if (!profile || !supported) return E_INVALIDARG;
  const auto& profiles = core_->adapter.decoderProfiles;
  const auto found = std::find_if(profiles.begin(), profiles.end(),
                                  [&](const DecoderProfileConfig& p) { return p.profile == *profile; });
  // The platform answers an unknown profile with an error, not with "no".
  if (found == profiles.end()) return E_INVALIDARG;
  // A known profile that lacks the format is a successful answer of 0. On the error paths
  // *supported is not written.
  const auto& formats = found->outputFormats;
  *supported = std::find(formats.begin(), formats.end(), format) != formats.end() ? 1 : 0;
  return S_OK;
}

}  // namespace platform::d3d11::detail

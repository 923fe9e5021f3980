// ID3D11VideoContext of the stand-in: stream state kept on the processor, and
// the blit, which libswscale does on the CPU (bilinear scaling, YCbCr in the
// stream's matrix and range to full-range BGRA).
#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/d3d11/VideoFaces.h"
#include "platform/d3d11/VideoObjects.h"

namespace platform::d3d11::detail {
namespace {

// As exact as a GPU's processor: bilinear, chroma taken per pixel, rounded.
constexpr int kBltFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;

struct SwsContextFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Returns null both for a null or foreign pointer, since dynamic_cast passes null through, and for
// a processor made on another device, whose core differs. Callers therefore need a single test.
VideoProcessorImpl* processorOfDevice(ID3D11VideoProcessor* processor, const CorePtr& core) {
  auto* impl = dynamic_cast<VideoProcessorImpl*>(processor);
  return impl && impl->core() == core ? impl : nullptr;
}

// The rectangle to use: the set one when it lies inside the picture and is not
// empty, the whole picture when none is set; false for a bad one.
bool bltRect(bool set, const RECT& given, UINT width, UINT height, RECT* out) {
  // An unset rectangle is never looked at, so coordinates left over from an earlier enable do no
  // harm.
  if (!set) {
    *out = RECT{0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
    return true;
  }
  // Right and bottom are exclusive, so for a 1920x1080 picture {0, 0, 1920, 1080} passes, while a
  // right of 1921 or a left equal to right fails. On failure *out keeps its old value.
  if (given.left < 0 || given.top < 0 || given.right <= given.left || given.bottom <= given.top ||
      given.right > static_cast<int32_t>(width) || given.bottom > static_cast<int32_t>(height))
    return false;
  *out = given;
  return true;
}

AVPixelFormat swsFormatOf(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_NV12: return AV_PIX_FMT_NV12;
    case DXGI_FORMAT_P010: return AV_PIX_FMT_P010LE;
    case DXGI_FORMAT_B8G8R8A8_UNORM: return AV_PIX_FMT_BGRA;
    default: return AV_PIX_FMT_NONE;
  }
}

}  // namespace

void VideoContextFace::VideoProcessorSetStreamColorSpace(ID3D11VideoProcessor* processor, UINT stream,
                                                         const D3D11_VIDEO_PROCESSOR_COLOR_SPACE* colorSpace) {
  auto guard = core_->guard();
  VideoProcessorImpl* impl = processorOfDevice(processor, core_);
  // The method returns void, so a bad call is dropped without a signal and the previous colour
  // space stays in force. Stream 0 is the only one with state.
  if (!impl || stream != 0 || !colorSpace) return;
  impl->stream.colorSpace = *colorSpace;
}

void VideoContextFace::VideoProcessorSetStreamSourceRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                                         const RECT* rect) {
  auto guard = core_->guard();
  VideoProcessorImpl* impl = processorOfDevice(processor, core_);
  if (!impl || stream != 0 || (enable && !rect)) return;
  // The rectangle is stored unchecked because the picture's size is known only at the blit, which
  // then answers a bad one with E_INVALIDARG. Disabling clears just the flag, and that alone
  // brings back the whole picture.
  impl->stream.sourceSet = enable != 0;
  if (enable) impl->stream.source = *rect;
}

void VideoContextFace::VideoProcessorSetStreamDestRect(ID3D11VideoProcessor* processor, UINT stream, BOOL enable,
                                                       const RECT* rect) {
  auto guard = core_->guard();
  VideoProcessorImpl* impl = processorOfDevice(processor, core_);
  if (!impl || stream != 0 || (enable && !rect)) return;
  impl->stream.destSet = enable != 0;
  if (enable) impl->stream.dest = *rect;
}

// Draws streams[0] alone; further entries and the output frame number are ignored. Device state is
// checked first, then the arguments, then the rectangles against both textures, so no pixel is
// touched before everything has been accepted.
HRESULT VideoContextFace::VideoProcessorBlt(ID3D11VideoProcessor* processor, ID3D11VideoProcessorOutputView* view, UINT,
                                            UINT streamCount, const D3D11_VIDEO_PROCESSOR_STREAM* streams) {
  auto guard = core_->guard();
  if (const HRESULT hr = core_->check("VideoProcessorBlt"); FAILED(hr)) return hr;
  VideoProcessorImpl* impl = processorOfDevice(processor, core_);
  auto* output = dynamic_cast<VideoOutputViewImpl*>(view);
  if (!impl || !output || output->texture()->core() != core_ || streamCount < 1 || !streams) return E_INVALIDARG;
  const D3D11_VIDEO_PROCESSOR_STREAM& stream = streams[0];
  // This comes before the input view is examined, so a disabled stream may carry a null surface
  // and still succeed.
  if (!stream.Enable) return S_OK;  // nothing to draw
  auto* input = dynamic_cast<VideoInputViewImpl*>(stream.pInputSurface);
  if (!input || input->texture()->core() != core_) return E_INVALIDARG;

  TextureImpl* source = input->texture();
  TextureImpl* target = output->texture();
  const D3D11_TEXTURE2D_DESC& s = source->desc();
  const D3D11_TEXTURE2D_DESC& t = target->desc();
  RECT from{};
  RECT to{};
  if (!bltRect(impl->stream.sourceSet, impl->stream.source, s.Width, s.Height, &from) ||
      !bltRect(impl->stream.destSet, impl->stream.dest, t.Width, t.Height, &to))
    return E_INVALIDARG;
  const AVPixelFormat format = swsFormatOf(s.Format);
  const bool planar = s.Format != DXGI_FORMAT_B8G8R8A8_UNORM;
  if (planar) {  // chroma is shared by pixel pairs: start on an even one
    // Rounding down widens the rectangle instead of shifting it: left 3 and right 8 become 2 and
    // 8, six pixels wide. The sizes must therefore be computed after this step.
    from.left &= ~1;
    from.top &= ~1;
  }
  const int fromWidth = from.right - from.left;
  const int fromHeight = from.bottom - from.top;
  const int toWidth = to.right - to.left;
  const int toHeight = to.bottom - to.top;
  // The scaler is built anew for each blit from the two rectangle sizes, and the unique_ptr frees
  // it on every return path.
  std::unique_ptr<SwsContext, SwsContextFree> sws(sws_getContext(
      fromWidth, fromHeight, format, toWidth, toHeight, AV_PIX_FMT_BGRA, kBltFlags, nullptr, nullptr, nullptr));
  if (!sws) return E_FAIL;
  if (planar) {
    const D3D11_VIDEO_PROCESSOR_COLOR_SPACE& cs = impl->stream.colorSpace;
    // A zero matrix flag selects BT.601, anything else BT.709. Only a nominal range of 2 counts as
    // full-range input, so the zeroed default state means BT.601 with limited range.
    const int matrix = cs.YCbCr_Matrix ? SWS_CS_ITU709 : SWS_CS_ITU601;
    const int fullInput = cs.Nominal_Range == 2 ? 1 : 0;
    // The 1 after the second coefficient table asks for full-range output. Brightness 0 with
    // contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the picture
    // otherwise unadjusted.
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(matrix), fullInput, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                             0, 1 << 16, 1 << 16);
  }

  // Bytes per luma sample, or per whole pixel for BGRA.
  const int sample = s.Format == DXGI_FORMAT_P010 ? 2 : (planar ? 1 : 4);
  const uint8_t* base = source->readSubresource(input->slice());
  const int pitch = static_cast<int>(source->pitch());
  const uint8_t* sourcePlanes[4] = {
      base + static_cast<size_t>(from.top) * pitch + static_cast<size_t>(from.left) * sample, nullptr, nullptr,
      nullptr};
  int sourcePitches[4] = {pitch, 0, 0, 0};
  if (planar) {
    // The interleaved chroma plane follows s.Height luma rows at the same pitch and has half as
    // many rows. Its column offset equals the luma one, because a U and V pair covers two pixels:
    // in NV12, left 6 skips three pairs of two bytes, again 6 bytes. This holds only for an even
    // left.
    sourcePlanes[1] = base + static_cast<size_t>(pitch) * s.Height + static_cast<size_t>(from.top / 2) * pitch +
                      static_cast<size_t>(from.left) * sample;
    sourcePitches[1] = pitch;
  }
  const int targetPitch = static_cast<int>(target->pitch());
  uint8_t* targetPlanes[4] = {
      target->subresource(0) + static_cast<size_t>(to.top) * targetPitch + static_cast<size_t>(to.left) * 4, nullptr,
      nullptr, nullptr};
  int targetPitches[4] = {targetPitch, 0, 0, 0};
  sws_scale(sws.get(), sourcePlanes, sourcePitches, 0, fromHeight, targetPlanes, targetPitches);
  return S_OK;
}

}  // namespace platform::d3d11::detail

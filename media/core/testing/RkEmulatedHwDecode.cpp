/*
 * Emulates hardware decoding on machines without it. A backend installed for a scope lets
 * libavcodec decode in software, then repacks each picture as a Direct3D 9 surface or an in-memory
 * texture, with the frame fields set the way hardware frames carry them. The device context must
 * come from allocDeviceContext and be set on the codec context, because receiving a frame reads
 * the device back from it. Converters turn such frames into BGRA, and hardwareFrameBytes reads
 * their samples for comparison. Both frame kinds hold a luma plane followed by interleaved chroma.
 */
#include "media/core/testing/RkEmulatedHwDecode.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/core/device/IRkWindowsGpuToCpuConverter.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/d3d9/Dxva2.h"

namespace rkcore::testing {

namespace {
namespace d3d9 = platform::d3d9;

// What the device context's buffer points to. It is not an AVHWDeviceContext, so such a buffer
// must not be given to libavutil's own hardware context functions. The counter behind live has to
// outlast the last reference.
struct EmulatedDevice {
  void* device;
  void (*release)(void*);
  std::atomic<int>* live;
};

// Runs when the last reference to the buffer goes. The device is released before the count drops,
// so a count of zero means that the releases are done.
void freeEmulatedDevice(void*, uint8_t* data) {
  auto* emulated = reinterpret_cast<EmulatedDevice*>(data);
  if (emulated->release && emulated->device) emulated->release(emulated->device);
  --*emulated->live;
  delete emulated;
}

// Null when no device context was set. The cast holds only for buffers made by allocDeviceContext.
EmulatedDevice* deviceOf(AVCodecContext* context) {
  return context->hw_device_ctx ? reinterpret_cast<EmulatedDevice*>(context->hw_device_ctx->data) : nullptr;
}

bool tenBit(const AVFrame* frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  // Any depth above 8 counts as ten bits here, and the shift by 6 further down fits exactly ten,
  // so test media should have 8 or 10 bits.
  return desc && desc->comp[0].depth > 8;
}

// Y plane and interleaved chroma of a 4:2:0 picture, 8 or 16 bits a sample
// (10-bit samples moved to the high bits, as P010 holds them).
void toSemiPlanar(const AVFrame* frame, bool deep, uint8_t* luma, int lumaPitch, uint8_t* chroma, int chromaPitch) {
  // Chroma sizes round up, so an odd picture keeps its last column and row: 5x3 has 3x2 chroma
  // samples. The source must be planar 4:2:0, with U in data[1] and V in data[2].
  const int w = frame->width, h = frame->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    uint8_t* dst = luma + static_cast<ptrdiff_t>(y) * lumaPitch;
    if (!deep) {
      std::memcpy(dst, src, w);
    } else {
      for (int x = 0; x < w; ++x) {
        uint16_t v;
        std::memcpy(&v, src + 2 * x, 2);
        // Ten bits move to the top of the 16-bit word: 512 becomes 32768. memcpy reads and writes
        // the words because the byte rows promise no alignment.
        v = static_cast<uint16_t>(v << 6);
        std::memcpy(dst + 2 * x, &v, 2);
      }
    }
  }
  for (int y = 0; y < ch; ++y) {
    const uint8_t* u = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
    const uint8_t* v = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
    uint8_t* dst = chroma + static_cast<ptrdiff_t>(y) * chromaPitch;
    for (int x = 0; x < cw; ++x) {
      if (!deep) {
        dst[2 * x] = u[x];
        dst[2 * x + 1] = v[x];
      } else {
        uint16_t a, b;
        std::memcpy(&a, u + 2 * x, 2);
        std::memcpy(&b, v + 2 * x, 2);
        a = static_cast<uint16_t>(a << 6);
        b = static_cast<uint16_t>(b << 6);
        // A deep chroma pair takes four bytes, U first: for x = 3, U goes to bytes 12 and 13 and V
        // to 14 and 15.
        std::memcpy(dst + 4 * x, &a, 2);
        std::memcpy(dst + 4 * x + 2, &b, 2);
      }
    }
  }
}

// These two are AVBuffer free callbacks. The object travels as the opaque pointer and the data
// pointer is unused, since the buffers are made with null data.
void releaseSurface(void* surface, uint8_t*) { static_cast<d3d9::IDirect3DSurface9*>(surface)->Release(); }
void deleteTexture(void* texture, uint8_t*) { delete static_cast<RkEmulatedTexture*>(texture); }

// A stand-in surface of the manager's device holding the picture.
d3d9::IDirect3DSurface9* surfaceFor(d3d9::IDirect3DDeviceManager9* manager, const AVFrame* picture) {
  // The device manager's sequence: open a handle, lock the device, use it, unlock, close the
  // handle. The steps below undo what was taken on the failing paths as well. The surface comes
  // back with one reference that belongs to the caller.
  d3d9::HANDLE handle = nullptr;
  if (d3d9::FAILED(manager->OpenDeviceHandle(&handle))) return nullptr;
  d3d9::IDirect3DDevice9* device = nullptr;
  d3d9::IDirect3DSurface9* surface = nullptr;
  if (d3d9::SUCCEEDED(manager->LockDevice(handle, &device, 1))) {
    const bool deep = tenBit(picture);
    if (d3d9::SUCCEEDED(device->CreateOffscreenPlainSurface(static_cast<d3d9::UINT>(picture->width),
                                                      static_cast<d3d9::UINT>(picture->height),
                                                      deep ? d3d9::D3DFMT_P010 : d3d9::D3DFMT_NV12,
                                                      d3d9::D3DPOOL_DEFAULT, &surface, nullptr))) {
      d3d9::D3DLOCKED_RECT locked{};
      if (d3d9::SUCCEEDED(surface->LockRect(&locked, nullptr, 0))) {
        auto* bits = static_cast<uint8_t*>(locked.pBits);
        // Chroma rows follow the luma rows, with the same pitch.
        toSemiPlanar(picture, deep, bits, locked.Pitch, bits + static_cast<ptrdiff_t>(locked.Pitch) * picture->height,
                     locked.Pitch);
        surface->UnlockRect();
      } else {
        // A surface that cannot be filled is dropped, so the caller sees null just as when it
        // could not be created.
        surface->Release();
        surface = nullptr;
      }
    }
    manager->UnlockDevice(handle, 0);
    // LockDevice hands out a reference of its own, which unlocking does not give back.
    device->Release();
  }
  manager->CloseDeviceHandle(handle);
  return surface;
}

// The picture of an emulated hardware frame, in the texture's form.
bool readPicture(const RkFrame* frame, RkEmulatedTexture* picture);

// Downloads emulated hardware frames of one kind (1 stand-in surfaces, 2
// emulated textures) to BGRA with libswscale.
class EmulatedConverter : public IRkWindowsGpuToCpuConverter {
 public:
  explicit EmulatedConverter(int type) : type_(type) {}
  ~EmulatedConverter() override { sws_freeContext(sws_); }
  int GetType() override { return type_; }
  int Convert(RkFrame* frame, int width, int height, RkFrame** out) override {
    const int format = type_ == 2 ? RK_PIX_FMT_D3D11 : RK_PIX_FMT_DXVA2_VLD;
    // A converter accepts frames of its own kind only; the other kind fails here before any of its
    // pointers is read.
    if (!frame || !out || frame->format != format) return RK_ERROR_GENERAL_FAILED;
    RkEmulatedTexture picture;
    if (!readPicture(frame, &picture)) return RK_ERROR_GENERAL_FAILED;
    const RkEmulatedTexture* texture = &picture;
    // A width or height below 1 asks for the picture's own size; both are replaced, even if one
    // was valid.
    if (width < 1 || height < 1) {
      width = texture->width;
      height = texture->height;
    }
    // Back to planar 4:2:0 first: from there libswscale takes the same path
    // as ffmpeg's own conversion of the decoded picture.
    const int bytes = texture->tenBit ? 2 : 1;
    const int w = texture->width, h = texture->height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> u(static_cast<size_t>(cw) * ch * bytes), v(u.size());
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x)
        for (int b = 0; b < bytes; ++b) {
          const size_t at = (static_cast<size_t>(y) * cw + x) * bytes + b;
          // Chroma rows hold 2 * cw samples. With 8 bits, cw = 4, y = 1 and x = 2, U is read from
          // byte 12 and V from byte 13, and both land at index 6 of their planes.
          const size_t from = static_cast<size_t>(y) * 2 * cw * bytes + 2 * static_cast<size_t>(x) * bytes + b;
          u[at] = texture->chroma[from];
          v[at] = texture->chroma[from + bytes];
        }
    std::vector<uint8_t> luma = texture->luma;
    if (texture->tenBit) {
      // P010 keeps its 10 bits high; the planar form keeps them low.
      for (std::vector<uint8_t>* plane : {&luma, &u, &v})
        for (size_t i = 0; i + 1 < plane->size(); i += 2) {
          // Joins the two little-endian bytes and undoes the shift: 0x00 0x80 is 32768, which
          // becomes 512 again.
          const uint16_t sample = static_cast<uint16_t>(((*plane)[i] | (*plane)[i + 1] << 8) >> 6);
          (*plane)[i] = static_cast<uint8_t>(sample);
          (*plane)[i + 1] = static_cast<uint8_t>(sample >> 8);
        }
    }
    // The cached context is reused while sizes and formats stay the same and is replaced
    // otherwise. The old pointer may be freed by this call, so the result has to be stored back
    // even when it is null.
    sws_ = sws_getCachedContext(sws_, w, h, texture->tenBit ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P, width,
                                height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    RkFrame* bgra = rkFrameAllocVideo(RK_PIX_FMT_BGRA, width, height);
    if (!sws_ || !bgra) {
      rkFrameFree(&bgra);
      return RK_ERROR_GENERAL_FAILED;
    }
    const uint8_t* src[4] = {luma.data(), u.data(), v.data(), nullptr};
    // The planes were packed without padding, so the strides are plain row sizes.
    const int srcStride[4] = {w * bytes, cw * bytes, cw * bytes, 0};
    sws_scale(sws_, src, srcStride, 0, h, bgra->data, bgra->linesize);
    // The scaler handles pixels only, so the timestamp is carried over by hand. *out is set after
    // the last possible failure and stays untouched when the call fails.
    bgra->pts = frame->pts;
    *out = bgra;
    return RK_OK;
  }

 private:
  int type_;
  SwsContext* sws_ = nullptr;
};

// Brings both frame kinds to one form. A texture frame is copied whole; a surface is read through
// hardwareFrameBytes and split again into luma and chroma.
bool readPicture(const RkFrame* frame, RkEmulatedTexture* picture) {
  if (frame->format == RK_PIX_FMT_D3D11) {
    if (!frame->data[0]) return false;
    *picture = *reinterpret_cast<const RkEmulatedTexture*>(frame->data[0]);
    return true;
  }
  auto* surface = reinterpret_cast<d3d9::IDirect3DSurface9*>(frame->data[3]);
  d3d9::D3DSURFACE_DESC desc{};
  if (!surface || d3d9::FAILED(surface->GetDesc(&desc))) return false;
  // Size and depth come from the surface itself, which surfaceFor creates at exactly the picture's
  // size, so there is no decoder padding to cut away.
  picture->tenBit = desc.Format == d3d9::D3DFMT_P010;
  picture->width = static_cast<int>(desc.Width);
  picture->height = static_cast<int>(desc.Height);
  std::vector<uint8_t> bytes = hardwareFrameBytes(frame);
  const size_t lumaBytes = static_cast<size_t>(picture->width) * picture->height * (picture->tenBit ? 2 : 1);
  // A surface that could not be locked gives no bytes and is caught here, before the split would
  // run past the end.
  if (bytes.size() < lumaBytes) return false;
  picture->luma.assign(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(lumaBytes));
  picture->chroma.assign(bytes.begin() + static_cast<ptrdiff_t>(lumaBytes), bytes.end());
  return true;
}

}  // namespace

// Any codec that was found counts as supported, whatever the device kind, so tests do not depend
// on how FFmpeg was built.
bool RkEmulatedHwDecode::hasHwConfig(const AVCodec* codec, RkHwDeviceKind) { return codec != nullptr; }

AVBufferRef* RkEmulatedHwDecode::allocDeviceContext(RkHwDeviceKind, void* device, void (*release)(void*)) {
  auto* emulated = new EmulatedDevice{device, release, &liveDeviceContexts};
  ++liveDeviceContexts;
  AVBufferRef* ref = av_buffer_create(reinterpret_cast<uint8_t*>(emulated), sizeof(EmulatedDevice),
                                      &freeEmulatedDevice, nullptr, 0);
  // The release callback runs here too, so the device is given up by this call whether or not it
  // succeeds, and the caller must not release it again.
  if (!ref) freeEmulatedDevice(nullptr, reinterpret_cast<uint8_t*>(emulated));
  return ref;
}

int RkEmulatedHwDecode::initDeviceContext(AVBufferRef*) { return initResult; }

void* RkEmulatedHwDecode::derivedVideoDevice(AVBufferRef* deviceContext) {
  // The same pointer that allocDeviceContext was given; no reference is added for the caller.
  return deviceContext ? reinterpret_cast<EmulatedDevice*>(deviceContext->data)->device : nullptr;
}

// Decoding runs in software: FFmpeg keeps its own format choice.
void RkEmulatedHwDecode::installFormatChoice(AVCodecContext*, RkHwDeviceKind) {}

// Replaces any results left from an earlier script.
void RkEmulatedHwDecode::scriptSends(std::deque<int> results) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripted_ = std::move(results);
}

int RkEmulatedHwDecode::sendPacket(AVCodecContext* context, const AVPacket* packet) {
  // Counts scripted sends as well as real ones.
  ++sendCalls_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!scripted_.empty()) {
      // A scripted result stands in for the send: the packet does not reach libavcodec, even when
      // the result is 0. After a script of two results, the third send is the first to be decoded.
      const int result = scripted_.front();
      scripted_.pop_front();
      return result;
    }
  }
  // The lock is released before decoding; it guards the script alone.
  return avcodec_send_packet(context, packet);
}

int RkEmulatedHwDecode::receiveFrame(AVCodecContext* context, AVFrame* frame, RkHwDeviceKind kind) {
  // Decodes into a private frame, so the caller's frame stays as it was when libavcodec has
  // nothing to give or no device is set.
  AVFrame* picture = av_frame_alloc();
  if (!picture) return AVERROR(ENOMEM);
  int result = avcodec_receive_frame(context, picture);
  EmulatedDevice* device = deviceOf(context);
  if (result >= 0 && !device) result = AVERROR(EINVAL);
  if (result >= 0) {
    av_frame_unref(frame);
    // Timestamps and other properties move over, but not the pixel buffers or the size, which is
    // why width and height are set separately.
    av_frame_copy_props(frame, picture);
    frame->width = picture->width;
    frame->height = picture->height;
    if (kind == RkHwDeviceKind::Dxva2) {
      d3d9::IDirect3DSurface9* surface =
          surfaceFor(static_cast<d3d9::IDirect3DDeviceManager9*>(device->device), picture);
      // The empty buffer exists for its free callback: it takes over the surface's reference, so
      // the surface lives as long as some frame refers to it.
      frame->buf[0] = surface ? av_buffer_create(nullptr, 0, &releaseSurface, surface, 0) : nullptr;
      if (!frame->buf[0]) {
        // Without the buffer nobody owns the surface, so it is released here. A surface that could
        // not be made ends in the same error.
        if (surface) surface->Release();
        result = AVERROR(ENOMEM);
      } else {
        frame->format = av_get_pix_fmt("dxva2_vld");
        // DXVA2 frames carry their surface in data[3], which is where the readers in this code
        // look for it.
        frame->data[3] = reinterpret_cast<uint8_t*>(surface);
      }
    } else {
      auto* texture = new RkEmulatedTexture();
      texture->tenBit = tenBit(picture);
      texture->width = picture->width;
      texture->height = picture->height;
      const int bytes = texture->tenBit ? 2 : 1;
      // Chroma rows hold U and V for a rounded-up half width: a 5 pixel wide picture needs 6 bytes
      // a row with 8 bits and 12 with ten, while its luma rows take 5 and 10.
      const int chromaPitch = 2 * ((picture->width + 1) / 2) * bytes;
      texture->luma.resize(static_cast<size_t>(picture->width) * bytes * picture->height);
      texture->chroma.resize(static_cast<size_t>(chromaPitch) * ((picture->height + 1) / 2));
      toSemiPlanar(picture, texture->tenBit, texture->luma.data(), picture->width * bytes, texture->chroma.data(),
                   chromaPitch);
      // From here the buffer owns the texture, which is deleted with the last frame that refers to
      // it.
      frame->buf[0] = av_buffer_create(nullptr, 0, &deleteTexture, texture, 0);
      if (!frame->buf[0]) {
        delete texture;
        result = AVERROR(ENOMEM);
      } else {
        frame->format = av_get_pix_fmt("d3d11");
        // data[0] points to an RkEmulatedTexture and not to a Direct3D object, so code that calls
        // Direct3D on it cannot be run with these frames.
        frame->data[0] = reinterpret_cast<uint8_t*>(texture);
        // Decoders hand out slices of one texture array; the index rides in data[1].
        frame->data[1] = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(textureIndex_++ % 8));
      }
    }
  }
  // The samples were copied, so the decoder's own picture can go at once.
  av_frame_free(&picture);
  return result;
}

ScopedEmulatedHwDecode::ScopedEmulatedHwDecode() : backend_(std::make_shared<RkEmulatedHwDecode>()) {
  rkSetHwDecodeBackendForTesting(backend_);
}

// Sets null and does not bring back a backend that was installed earlier, so these scopes should
// not be nested. Decoders under test belong inside the scope.
ScopedEmulatedHwDecode::~ScopedEmulatedHwDecode() { rkSetHwDecodeBackendForTesting(nullptr); }

// Both return a new object that the caller owns; the number selects the frame kind it accepts.
IRkWindowsGpuToCpuConverter* createEmulatedD3D11Converter() { return new EmulatedConverter(2); }
IRkWindowsGpuToCpuConverter* createEmulatedD3D9Converter() { return new EmulatedConverter(1); }

// Returns rows without pitch padding, luma then chroma: 5x3 with 8 bits gives 15 + 12 = 27 bytes.
// A null frame, another format or a failed lock gives an empty result.
std::vector<uint8_t> hardwareFrameBytes(const RkFrame* frame) {
  std::vector<uint8_t> bytes;
  if (!frame) return bytes;
  if (frame->format == RK_PIX_FMT_D3D11 && frame->data[0]) {
    const auto* texture = reinterpret_cast<const RkEmulatedTexture*>(frame->data[0]);
    bytes = texture->luma;
    bytes.insert(bytes.end(), texture->chroma.begin(), texture->chroma.end());
    return bytes;
  }
  if (frame->format != RK_PIX_FMT_DXVA2_VLD || !frame->data[3]) return bytes;
  auto* surface = reinterpret_cast<d3d9::IDirect3DSurface9*>(frame->data[3]);
  d3d9::D3DSURFACE_DESC desc{};
  d3d9::D3DLOCKED_RECT locked{};
  // The lock is tried last, so none is left held when this returns early.
  if (d3d9::FAILED(surface->GetDesc(&desc)) || d3d9::FAILED(surface->LockRect(&locked, nullptr, 0))) return bytes;
  const int sample = desc.Format == d3d9::D3DFMT_P010 ? 2 : 1;
  const int w = static_cast<int>(desc.Width), h = static_cast<int>(desc.Height);
  const auto* bits = static_cast<const uint8_t*>(locked.pBits);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * locked.Pitch;
    bytes.insert(bytes.end(), row, row + w * sample);
  }
  const int chromaRow = 2 * ((w + 1) / 2) * sample;
  for (int y = 0; y < (h + 1) / 2; ++y) {
    // Chroma begins right after h luma rows of the same pitch, matching the layout that surfaceFor
    // writes; the two have to change together.
    const uint8_t* row = bits + static_cast<ptrdiff_t>(h + y) * locked.Pitch;
    bytes.insert(bytes.end(), row, row + chromaRow);
  }
  surface->UnlockRect();
  return bytes;
}

}  // namespace rkcore::testing

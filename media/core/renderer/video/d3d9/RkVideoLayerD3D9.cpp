/*
 * Turns the newest frame of a layer into a picture and draws it into the current render target.
 * UpdateData just stores the frame; Prepare converts it into texture_ and sends it through the
 * filters, and Paint lays the resulting picture out as a quad and draws it. Prepare has to come
 * before the presenter binds the back buffer, and Paint after. Changes to the layout only set
 * dirty_, and the next visible Paint rewrites the vertex buffer. Around a device reset, DeviceLost
 * drops the GPU resources and DeviceReset fetches the device again.
 */
#include "media/core/renderer/video/d3d9/RkVideoLayerD3D9.h"

#include <new>

#include "media/core/device/RkD3D9Interop.h"
#include "media/core/renderer/video/backend/RkDisplayLayout.h"
#include "media/core/renderer/video/d3d9/RkConvertD3D9DXVA2.h"
#include "media/core/renderer/video/d3d9/RkConvertD3D9FFmpeg.h"
#include "media/core/renderer/video/d3d9/RkConvertD3D9RGB32.h"
#include "media/core/renderer/video/d3d9/RkConvertD3D9YUV.h"
#include "media/core/renderer/video/d3d9/RkFilterD3D9Color.h"
#include "media/core/renderer/video/d3d9/RkQuad.h"
#include "media/core/utils/RkCoreLog.h"
#include "media/core/utils/RkMediaRecords.h"
#include "platform/window/Window.h"

using namespace platform::d3d9;

namespace {

constexpr const char* kVideoLayerD3D9Tag = "RkPlayerCore.RkVideoLayerD3D9";

unsigned videoLayerD3D9Hex(HRESULT hr) { return static_cast<unsigned>(hr); }

// The type is used directly as an index into filters_, so callers check it here before touching
// the array.
bool videoLayerD3D9ValidFilterType(int type) { return type >= 0 && type < kRkVideoFilterSlots; }

}  // namespace

// The query yields a reference that the layer releases itself. If it yields null the layer still
// exists, but Prepare and Paint return false.
RkVideoLayerD3D9::RkVideoLayerD3D9(IRkVideoDevice* videoDevice)
    : videoDevice_(videoDevice), device_(rkQueryD3D9Device(videoDevice)) {}

RkVideoLayerD3D9::~RkVideoLayerD3D9() {
  // The pending frame is a plain pointer to a counted reference, so no member destructor would
  // free it.
  ReleasePending();
  for (auto& f : filters_) f.reset();
  displayRect_.reset();
  converter_.reset();
  texture_.reset();
  rkSafeRelease(vertexBuffer_);
  rkSafeRelease(device_);
}

void RkVideoLayerD3D9::ReleasePending() {
  if (pendingFrame_) rkFrameFree(&pendingFrame_);
}

void RkVideoLayerD3D9::SetScaleMode(RkScaleMode mode) {
  std::lock_guard lock(lock_);
  scaleMode_ = mode;
  dirty_ = true;
}

void RkVideoLayerD3D9::SetDisplayRect(const int32_t* rect) {
  std::lock_guard lock(lock_);
  // The four numbers are copied, so the caller's array may go away after the call. Null makes
  // UpdateVertexBuffer measure the window's client area instead.
  if (rect) {
    displayRect_ = std::array<int32_t, 4>{rect[0], rect[1], rect[2], rect[3]};
  } else {
    displayRect_.reset();
  }
  dirty_ = true;
}

void RkVideoLayerD3D9::SetRotation(uint32_t degrees) {
  std::lock_guard lock(lock_);
  // Stored as given; CheckVertexBuffer adds the picture's own rotation and reduces the sum modulo
  // 360.
  rotation_ = degrees;
  dirty_ = true;
}

// The presenter calls this on a resize, because the quad depends on the client size and no setter
// of the layer sees that change.
void RkVideoLayerD3D9::Invalidate() {
  std::lock_guard lock(lock_);
  dirty_ = true;
}

// Each slot holds at most one filter, and a second of the same type is refused rather than
// replacing the first, which keeps its parameters.
bool RkVideoLayerD3D9::AddFilter(int type) {
  std::lock_guard lock(lock_);
  if (videoLayerD3D9ValidFilterType(type) && filters_[type]) {
    RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerD3D9Tag, "Create Filter failed, the type(%d) is existing", type);
    return false;
  }
  // Only the colour filter can be built. Another type, in range or not, ends in the log and false
  // below, and so does a failed allocation.
  if (type == kRkVideoFilterColor) {
    filters_[type].reset(new (std::nothrow) RkFilterD3D9Color(videoDevice_));
    if (filters_[type]) return true;
  }
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerD3D9Tag, "new filter failed, type : %d", type);
  return false;
}

void RkVideoLayerD3D9::RemoveFilter(int type) {
  std::lock_guard lock(lock_);
  if (videoLayerD3D9ValidFilterType(type)) filters_[type].reset();
}

bool RkVideoLayerD3D9::SetFilterParam(int type, int param, int value) {
  std::lock_guard lock(lock_);
  if (!videoLayerD3D9ValidFilterType(type) || !filters_[type]) return false;
  return filters_[type]->SetParam(param, value);
}

bool RkVideoLayerD3D9::UpdateData(RkFrame* frame) {
  std::lock_guard lock(lock_);
  // The older frame goes even if it was never converted, so when frames arrive faster than paints
  // only the last one counts. A null frame clears the pending one too, but texture_ keeps the
  // picture already converted.
  ReleasePending();
  if (!frame) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "UpdateData failed");
    return false;
  }
  // Conversion waits for Prepare, which the presenter calls inside its scene; until then the layer
  // holds a reference of its own.
  pendingFrame_ = rkFrameRef(frame);
  return true;
}

bool RkVideoLayerD3D9::Prepare() {
  std::lock_guard lock(lock_);
  if (!device_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "Prepare failed, the d3d_device_ptr_ is nullptr");
    return false;
  }
  if (pendingFrame_) {
    // On failure the frame stays pending, so the next Prepare tries it again unless UpdateData has
    // replaced it.
    if (!FrameToTexture(pendingFrame_)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "FrameToTexture failed");
      return false;
    }
    ReleasePending();
    // The presenter may hold back its first present until layer 0 reports content, so this is set
    // only once a frame has really been converted.
    hasContent_ = true;
  }
  if (!texture_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "Prepare failed, the texture_ is nullptr");
    return false;
  }
  RkTextureD3D9* picture = texture_.get();
  // Each filter reads the output of the one before, in slot order. The chain runs on every
  // successful pass to this point, even without a new frame, so a changed parameter shows on a
  // still picture too.
  for (auto& filter : filters_) {
    if (!filter) continue;
    if (!filter->Process(picture)) return false;
    RkTextureD3D9* output = filter->GetOutputTexture();
    // Filters handle pixels, while rotation and aspect ratio are applied later in
    // CheckVertexBuffer, which looks only at the last picture. Without this copy they would be
    // lost behind the first filter.
    output->setRotation(picture->rotation());
    output->setAspect(picture->aspectNum(), picture->aspectDen());
    picture = output;
  }
  return true;
}

bool RkVideoLayerD3D9::FrameToTexture(RkFrame* frame) {
  // A frame of the same size reuses the texture whatever its pixel format, since the target is
  // A8R8G8B8 in each case. Going from 1280x720 to 1920x1080 makes a new one.
  if (!texture_ || texture_->width() != frame->width || texture_->height() != frame->height) {
    texture_.reset(new (std::nothrow) RkTextureD3D9());
    if (!texture_) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "new RkTextureD3D9 failed");
    } else if (!texture_->Init(videoDevice_, frame->width, frame->height, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                               D3DPOOL_DEFAULT)) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "texture_ init failed");
      texture_.reset();
    }
    if (!texture_) {
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "CreateTexture failed");
      return false;
    }
  }
  if (!CreateConvert(frame->format)) {
    // Dropping both makes the next attempt start with a new texture and converter instead of
    // half-finished ones.
    texture_.reset();
    converter_.reset();
    return false;
  }
  if (!converter_->Convert(frame, texture_.get())) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "convert failed, format : %d", frame->format);
    texture_.reset();
    converter_.reset();
    return false;
  }
  // Set for each frame, because a reused texture still carries the values of the previous one.
  texture_->setRotation(frame->rotation);
  texture_->setAspect(frame->aspectNum, frame->aspectDen);
  return true;
}

bool RkVideoLayerD3D9::CreateConvert(int format) {
  // Frames of a stream usually share one format, so the converter and whatever it has built stay
  // in use until the format changes.
  if (converter_ && converter_->GetPixelFormat() == format) return true;
  converter_.reset();
  switch (format) {
    case RK_PIX_FMT_YUV420P: {
      auto* yuv = new (std::nothrow) RkConvertD3D9YUV(videoDevice_);
      converter_.reset(yuv);
      // This converter needs two setup steps after construction. If one fails, converter_ is still
      // set here, and FrameToTexture clears it on the false result. A failed allocation skips the
      // block and is caught by the null check after the switch.
      if (yuv && !(yuv->CreateVertexBuffer() && yuv->CreatePixelShader())) {
        RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "init convert failed, format : %d", format);
        return false;
      }
      break;
    }
    case RK_PIX_FMT_BGRA:
      converter_.reset(new (std::nothrow) RkConvertD3D9RGB32(videoDevice_));
      break;
    case RK_PIX_FMT_DXVA2_VLD:
      converter_.reset(new (std::nothrow) RkConvertD3D9DXVA2(videoDevice_));
      break;
    default:
      converter_.reset(new (std::nothrow) RkConvertD3D9FFmpeg(videoDevice_, format));
      break;
  }
  if (!converter_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "new convert failed, format : %d", format);
    return false;
  }
  return true;
}

// Searches from the last slot down, because the highest filter holding an output is the end of the
// chain that Prepare ran. Filters without an output are passed over, and with none left the
// converted texture itself is drawn.
RkTextureD3D9* RkVideoLayerD3D9::CurrentPicture() {
  for (int type = kRkVideoFilterSlots - 1; type >= 0; --type)
    if (filters_[type] && filters_[type]->GetOutputTexture()) return filters_[type]->GetOutputTexture();
  return texture_.get();
}

bool RkVideoLayerD3D9::Paint() {
  std::lock_guard lock(lock_);
  // A hidden layer counts as painted, so hiding is not reported as an error.
  if (!visible_) return true;
  if (!texture_) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "Paint failed, the texture_ is nullptr");
    return false;
  }
  RkTextureD3D9* picture = CurrentPicture();
  if (!device_ || !CheckVertexBuffer(picture)) return false;
  return Draw(picture);
}

bool RkVideoLayerD3D9::CheckVertexBuffer(RkTextureD3D9* picture) {
  const int w = picture->width(), h = picture->height();
  // The buffer is kept while neither the layout nor the picture size has changed, which spares a
  // lock on most paints.
  if (vertexBuffer_ && !dirty_ && w == layoutWidth_ && h == layoutHeight_) return true;
  if (!vertexBuffer_) {
    // The discard lock in rkFillQuad requires a dynamic buffer. Being in the default pool, it must
    // also be released before a device reset, which DeviceLost does.
    const HRESULT hr = device_->CreateVertexBuffer(kRkQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                   D3DFVF_XYZRHW | D3DFVF_TEX1, D3DPOOL_DEFAULT, &vertexBuffer_, nullptr);
    if (FAILED(hr)) {
      vertexBuffer_ = nullptr;
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "CreateVertexBuffer failed, hr = 0x%08X",
                  videoLayerD3D9Hex(hr));
      RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "CreateVertexBuffer failed");
      return false;
    }
  }
  // Widens or narrows the picture to its display shape: 720 wide with aspect 64/45 becomes 720 *
  // 64 / 45 = 1024. A numerator or denominator below 1, such as the initial 0/1, means square
  // pixels. The product is 64-bit so that large values do not overflow.
  int64_t displayWidth = w;
  if (picture->aspectNum() >= 1 && picture->aspectDen() >= 1)
    displayWidth = int64_t{w} * picture->aspectNum() / picture->aspectDen();
  // Picture and layer rotation add up: 270 from the frame and 180 from the layer give 450 % 360 =
  // 90.
  const uint32_t angle = (static_cast<uint32_t>(picture->rotation()) + rotation_) % 360u;
  if (!UpdateVertexBuffer(displayWidth, h, angle)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "UpdateVertexBuffer failed");
    return false;
  }
  // Recorded only after the buffer was filled, so a failed update is tried again at the next
  // Paint.
  layoutWidth_ = w;
  layoutHeight_ = h;
  dirty_ = false;
  return true;
}

bool RkVideoLayerD3D9::UpdateVertexBuffer(int64_t width, int64_t height, uint32_t angle) {
  // A quarter turn swaps the sides before fitting: a 1024x576 picture at 90 degrees is laid out as
  // 576x1024.
  const bool sideways = angle == 90 || angle == 270;
  int64_t cw = 0, ch = 0;
  if (!displayRect_) {
    platform::window::Rect client;
    if (platform::window::GetClientRect(videoDevice_->GetWindow(), &client)) {
      cw = client.right;
      ch = client.bottom;
    }
  }
  const RkDisplayRect r = rkComputeDisplayRect(displayRect_ ? displayRect_->data() : nullptr, scaleMode_, cw, ch,
                                               sideways ? height : width, sideways ? width : height);
  // Direct3D 9 puts pixel centres on whole coordinates, so edges lie half a pixel lower. A
  // rectangle at x = 0 with width 1280 runs from -0.5 to 1279.5; without the shift linear
  // filtering would blur the picture.
  const float left = static_cast<float>(r.x) - 0.5f, top = static_cast<float>(r.y) - 0.5f;
  const float right = static_cast<float>(r.x + r.width) - 0.5f, bottom = static_cast<float>(r.y + r.height) - 0.5f;
  // Texture coordinates of the corners top-left, top-right, bottom-right,
  // bottom-left; 90 turns the picture clockwise. Other angles draw as 0.
  static constexpr float kCoords[4][4][2] = {
      {{0, 0}, {1, 0}, {1, 1}, {0, 1}},  // 0
      {{0, 1}, {0, 0}, {1, 0}, {1, 1}},  // 90
      {{1, 1}, {0, 1}, {0, 0}, {1, 0}},  // 180
      {{1, 0}, {1, 1}, {0, 1}, {0, 0}},  // 270
  };
  // At 90 the screen's top-left corner samples (0, 1), the bottom-left of the picture, so the
  // picture's left edge becomes the top edge.
  const int row = angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0;
  const float xs[4] = {left, right, right, left};
  const float ys[4] = {top, top, bottom, bottom};
  RkQuad quad;
  for (int i = 0; i < 4; ++i) quad[i] = RkQuadVertex{xs[i], ys[i], 0.0f, 1.0f, kCoords[row][i][0], kCoords[row][i][1]};
  const HRESULT hr = rkFillQuad(vertexBuffer_, quad);
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "Lock failed, hr = 0x%08X", videoLayerD3D9Hex(hr));
    return false;
  }
  return true;
}

bool RkVideoLayerD3D9::Draw(RkTextureD3D9* picture) {
  IDirect3DTexture9* texture = nullptr;
  if (!picture->GetService(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture))) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "GetService failed");
    return false;
  }
  // SetBlend can change the atomic without the lock, so one reading serves both the render states
  // and the log.
  const bool blend = blend_;
  HRESULT hr = device_->SetTexture(0, texture);
  if (blend) {
    hr |= device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Result = source * alpha + destination * (1 - alpha): with alpha 0.25, three quarters of what
    // was drawn before shows through.
    hr |= device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    hr |= device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    hr |= device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
  // A converter or filter may have left its pixel shader bound during Prepare. Null returns to
  // fixed-function texturing, which simply shows texture 0.
  hr |= device_->SetPixelShader(nullptr);
  hr |= device_->SetStreamSource(0, vertexBuffer_, 0, sizeof(RkQuadVertex));
  hr |= device_->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
  // Balances the reference from GetService. The device keeps its own on the bound texture, so the
  // draw is not affected.
  texture->Release();
  if (FAILED(hr)) {
    RK_CORE_LOG(RK_LOG_LEVEL_ERROR, kVideoLayerD3D9Tag, "Paint failed, hr = 0x%08X, alpha_enable_ : %s",
                videoLayerD3D9Hex(hr),
                blend ? "true" : "false");
    return false;
  }
  return true;
}

// A reset needs every default-pool resource gone, so the textures, the vertex buffer and the
// converter are dropped along with the device reference. A pending frame stays and is converted
// after the reset.
void RkVideoLayerD3D9::DeviceLost() {
  std::lock_guard lock(lock_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerD3D9Tag, "DeviceLost");
  for (auto& f : filters_)
    if (f) f->DeviceLost();
  converter_.reset();
  texture_.reset();
  rkSafeRelease(vertexBuffer_);
  rkSafeRelease(device_);
}

void RkVideoLayerD3D9::DeviceReset() {
  std::lock_guard lock(lock_);
  RK_CORE_LOG(RK_LOG_LEVEL_INFO, kVideoLayerD3D9Tag, "DeviceReset");
  for (auto& f : filters_)
    if (f) f->DeviceReset();
  rkSafeRelease(device_);
  // The video device may have built a new device, so the old pointer cannot be reused. The texture
  // and converter come back with the next frame, the vertex buffer with the next visible Paint.
  device_ = rkQueryD3D9Device(videoDevice_);
}

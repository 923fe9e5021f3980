/*
 * Turns a Direct3D 11 hardware frame into a BGRA frame in memory. Convert checks the input,
 * settles the output size and calls setUp when the device or a size differs from the kept set-up.
 * blit then has the video processor draw the decoder's texture into m_outputTexture, and readBack
 * brings that through the staging texture into a newly allocated frame. blit and readBack use the
 * members that setUp fills, so they may run only after it has succeeded.
 */
#include "media/d3d11renderer/RkWinD3D11GpuToCpuConverter.h"

#include <cstdint>
#include <cstring>

#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkErrorCode.h"
#include "media/core/utils/RkMediaEnums.h"
#include "media/core/utils/RkMediaRecords.h"
#include "media/d3d11renderer/RkD3D11Interop.h"
#include "media/d3d11renderer/RkLibraryFrames.h"

using namespace platform::d3d11;

namespace {

constexpr int kGpuToCpuConverterType = 2;

// The output and staging textures share this description because CopyResource in readBack needs
// them to agree in size, format, mip count and array size; only usage, binding and CPU access
// differ.
D3D11_TEXTURE2D_DESC readBackTextureDesc(int width, int height, D3D11_USAGE usage, UINT bind, UINT cpuAccess) {
  D3D11_TEXTURE2D_DESC desc{};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = usage;
  desc.BindFlags = bind;
  desc.CPUAccessFlags = cpuAccess;
  return desc;
}

}  // namespace

RkWinD3D11GpuToCpuConverter::~RkWinD3D11GpuToCpuConverter() { release(); }

int RkWinD3D11GpuToCpuConverter::GetType() { return kGpuToCpuConverterType; }

int RkWinD3D11GpuToCpuConverter::Convert(RkFrame* frame, int width, int height, RkFrame** out) {
  // The device type is checked here because blit casts data[0] to a Direct3D 11 texture without
  // looking further.
  if (!frame || !out || !frame->videoDevice || !frame->data[0] ||
      frame->videoDevice->GetDeviceType() != RK_VIDEO_DEVICE_D3D11)
    return RK_ERROR_GENERAL_FAILED;
  // If either requested side is below 1, both are ignored: a 1920x1080 frame asked for as 640x0
  // comes out as 1920x1080.
  const int outputWidth = width < 1 || height < 1 ? frame->width : width;
  const int outputHeight = width < 1 || height < 1 ? frame->height : height;
  if (frame->width < 1 || frame->height < 1 || outputWidth < 1 || outputHeight < 1) return RK_ERROR_GENERAL_FAILED;

  RkComPtr<ID3D11Device> device = rkQueryD3D11Device(frame->videoDevice);
  if (!device) return RK_ERROR_GENERAL_FAILED;
  // The set-up fixes the input, output and staging sizes as well as the
  // device: a frame of another size or another requested size gets a new one,
  // so that the read-back never runs past the staging texture.
  const bool sameSetUp = m_device && m_device.get() == device.get() && m_inputWidth == frame->width &&
                         m_inputHeight == frame->height && m_outputWidth == outputWidth &&
                         m_outputHeight == outputHeight;
  if (!sameSetUp) {
    release();
    // A failed setUp can leave some members filled, so everything is dropped and the next call
    // starts from nothing.
    if (!setUp(device.get(), frame->width, frame->height, outputWidth, outputHeight)) {
      release();
      return RK_ERROR_GENERAL_FAILED;
    }
  }
  if (!blit(frame)) return RK_ERROR_GENERAL_FAILED;
  // From here on *out is written even on failure, as null; the earlier returns leave it untouched.
  RkFrame* result = readBack();
  *out = result;
  return result ? 0 : RK_ERROR_GENERAL_FAILED;
}

bool RkWinD3D11GpuToCpuConverter::setUp(ID3D11Device* device, int inputWidth, int inputHeight, int outputWidth,
                                        int outputHeight) {
  // The caller keeps its own reference to the device, so the converter adds one for m_device to
  // hold.
  device->AddRef();
  m_device = RkComPtr<ID3D11Device>(device);
  m_context = rkImmediateContext(device);
  if (!m_context) return false;
  if (FAILED(device->QueryInterface(IID_ID3D11VideoDevice, m_videoDevice.putVoid())) ||
      FAILED(m_context->QueryInterface(IID_ID3D11VideoContext, m_videoContext.putVoid())))
    return false;

  D3D11_VIDEO_PROCESSOR_CONTENT_DESC content{};
  // Input and output rates are equal, so one progressive frame gives one output picture with no
  // rate conversion.
  content.InputFrameFormat = D3D11_VIDEO_FRAME_FORMAT_PROGRESSIVE;
  content.InputFrameRate = {25, 1};
  content.InputWidth = static_cast<UINT>(inputWidth);
  content.InputHeight = static_cast<UINT>(inputHeight);
  content.OutputFrameRate = {25, 1};
  content.OutputWidth = static_cast<UINT>(outputWidth);
  content.OutputHeight = static_cast<UINT>(outputHeight);
  content.Usage = D3D11_VIDEO_USAGE_PLAYBACK_NORMAL;
  if (FAILED(m_videoDevice->CreateVideoProcessorEnumerator(&content, m_enumerator.put())) ||
      FAILED(m_videoDevice->CreateVideoProcessor(m_enumerator.get(), 0, m_processor.put())))
    return false;

  // Playback usage, full-range RGB out, BT.601 YCbCr in the 16-235 range.
  D3D11_VIDEO_PROCESSOR_COLOR_SPACE colorSpace{};
  colorSpace.Usage = 0;
  colorSpace.RGB_Range = 0;
  colorSpace.YCbCr_Matrix = 0;
  colorSpace.YCbCr_xvYCC = 0;
  colorSpace.Nominal_Range = 1;
  m_videoContext->VideoProcessorSetStreamColorSpace(m_processor.get(), 0, &colorSpace);
  // The whole frame is stretched over the whole output without bars, so a 1920x1080 frame asked
  // for as 640x640 is squeezed sideways.
  const RECT source{0, 0, inputWidth, inputHeight};
  const RECT destination{0, 0, outputWidth, outputHeight};
  m_videoContext->VideoProcessorSetStreamSourceRect(m_processor.get(), 0, 1, &source);
  m_videoContext->VideoProcessorSetStreamDestRect(m_processor.get(), 0, 1, &destination);

  const D3D11_TEXTURE2D_DESC outputDesc =
      readBackTextureDesc(outputWidth, outputHeight, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
  const D3D11_TEXTURE2D_DESC stagingDesc =
      readBackTextureDesc(outputWidth, outputHeight, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
  D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC viewDesc{};
  viewDesc.ViewDimension = D3D11_VPOV_DIMENSION_TEXTURE2D;
  viewDesc.Texture2D.MipSlice = 0;
  if (FAILED(device->CreateTexture2D(&outputDesc, nullptr, m_outputTexture.put())) ||
      FAILED(m_videoDevice->CreateVideoProcessorOutputView(m_outputTexture.get(), m_enumerator.get(), &viewDesc,
                                                           m_outputView.put())) ||
      FAILED(device->CreateTexture2D(&stagingDesc, nullptr, m_stagingTexture.put())))
    return false;
  // The sizes are recorded last, so a set-up that failed part way keeps the zeros from release,
  // which match no frame because Convert admits only sizes of at least 1.
  m_inputWidth = inputWidth;
  m_inputHeight = inputHeight;
  m_outputWidth = outputWidth;
  m_outputHeight = outputHeight;
  return true;
}

void RkWinD3D11GpuToCpuConverter::release() {
  m_stagingTexture.reset();
  m_outputView.reset();
  m_outputTexture.reset();
  m_processor.reset();
  m_enumerator.reset();
  m_videoContext.reset();
  m_videoDevice.reset();
  m_context.reset();
  m_device.reset();
  m_inputWidth = m_inputHeight = m_outputWidth = m_outputHeight = 0;
}

bool RkWinD3D11GpuToCpuConverter::blit(RkFrame* frame) {
  D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC inputDesc{};
  inputDesc.FourCC = 0;
  inputDesc.ViewDimension = D3D11_VPIV_DIMENSION_TEXTURE2D;
  inputDesc.Texture2D.MipSlice = 0;
  // data[1] carries a number in a pointer's place: the index of this picture in the decoder's
  // texture array, so a value of 3 selects slice 3.
  inputDesc.Texture2D.ArraySlice = static_cast<UINT>(reinterpret_cast<uintptr_t>(frame->data[1]));
  RkComPtr<ID3D11VideoProcessorInputView> inputView;
  auto* texture = reinterpret_cast<ID3D11Texture2D*>(frame->data[0]);
  // The input view belongs to one texture and slice, which can change with every frame, so it is
  // made per call and not kept with the set-up.
  if (FAILED(m_videoDevice->CreateVideoProcessorInputView(texture, m_enumerator.get(), &inputDesc, inputView.put())))
    return false;
  D3D11_VIDEO_PROCESSOR_STREAM stream{};
  stream.Enable = 1;
  stream.OutputIndex = 0;
  stream.InputFrameOrField = 0;
  stream.pInputSurface = inputView.get();
  return SUCCEEDED(m_videoContext->VideoProcessorBlt(m_processor.get(), m_outputView.get(), 0, 1, &stream));
}

RkFrame* RkWinD3D11GpuToCpuConverter::readBack() {
  RkFrame* result = rkdx11::rkFrameAllocVideo(RK_PIX_FMT_BGRA, m_outputWidth, m_outputHeight);
  if (!result) return nullptr;
  m_context->CopyResource(m_stagingTexture.get(), m_outputTexture.get());
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Without the do-not-wait flag, Map blocks until the GPU has finished the blit and the copy, so
  // the bytes read below are complete.
  if (FAILED(m_context->Map(m_stagingTexture.get(), 0, D3D11_MAP_READ, 0, &mapped))) {
    rkdx11::rkFrameRelease(result);
    return nullptr;
  }
  const auto* source = static_cast<const uint8_t*>(mapped.pData);
  const size_t rowBytes = static_cast<size_t>(m_outputWidth) * 4;
  if (mapped.RowPitch == static_cast<UINT>(result->linesize[0])) {
    std::memcpy(result->data[0], source, rowBytes * m_outputHeight);
  } else {
    // Each side advances by its own pitch and only the pixels are copied. With a width of 100,
    // rowBytes is 400; if RowPitch is 512 and linesize 400, row 2 goes from byte 1024 to byte 800.
    for (int y = 0; y < m_outputHeight; ++y)
      std::memcpy(result->data[0] + static_cast<size_t>(y) * result->linesize[0],
                  source + static_cast<size_t>(y) * mapped.RowPitch, rowBytes);
  }
  // The staging texture must be unmapped before the next call can copy into it.
  m_context->Unmap(m_stagingTexture.get(), 0);
  return result;
}

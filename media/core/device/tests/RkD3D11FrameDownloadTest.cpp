// Direct3D 11 frames read back through the real renderer library, loaded by
// name from the program folder: the picture comes back close to ffmpeg's
// bilinear scaling and the core's own rkFrameFree releases what the library
// allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "media/core/device/RkDX11RendererExports.h"
#include "media/core/device/RkHardwareFrameDownload.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/testing/RkRendererTestUtil.h"
#include "media/core/utils/IRkVideoDevice.h"
#include "media/core/utils/RkMediaEnums.h"
#include "platform/d3d11/D3D11.h"
#include "platform/module/Module.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

using namespace rendertest;

namespace {

// Gives each test a window and a Direct3D 11 device made by the renderer library, and keeps the
// device's native interface for creating textures.
class RkD3D11FrameDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    const char* bin = std::getenv("VANTEL_BIN_DIR");
    // Forgets modules and entries cached by earlier tests, so that the redirect below takes effect
    // on the next load.
    rkResetRendererModuleCachesForTesting();
    platform::module::redirectModuleForTesting(kRkDX11RendererModule, bin ? bin : ".");
    window_ = platform::window::createWindow(64, 64);
    auto create = reinterpret_cast<RkCreateDeviceFn>(rkDX11RendererModuleCache().symbol("CreateDevice", true));
    ASSERT_NE(create, nullptr);
    device_.reset(create(window_, 0, nullptr));
    ASSERT_NE(device_, nullptr);
    RkInterfaceId iid{};
    static_assert(sizeof iid == sizeof platform::d3d11::IID_ID3D11Device);
    // The two id types are distinct, so the id is copied bytewise; the assertion above guards the
    // size.
    std::memcpy(&iid, &platform::d3d11::IID_ID3D11Device, sizeof iid);
    ASSERT_TRUE(device_->QueryInterface(iid, reinterpret_cast<void**>(&d3d_)));
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp fails, so the pointer may still be null. The
    // order is the reverse of creation: native interface, video device, then the window it was
    // made for.
    if (d3d_) d3d_->Release();
    device_.reset();
    if (window_) platform::window::destroyWindow(window_);
    platform::module::resetOverridesForTesting();
    // Comes after the override is removed, so later lookups start with neither the redirect nor
    // its cached addresses.
    rkResetRendererModuleCachesForTesting();
  }
  // A two-slice NV12 decoder array holding `raw` in slice 1.
  platform::d3d11::ID3D11Texture2D* nv12Array(int w, int h, const std::string& raw) {
    using namespace platform::d3d11;
    D3D11_TEXTURE2D_DESC desc{UINT(w), UINT(h), 1, 2, DXGI_FORMAT_NV12, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DECODER,
                              0,       0};
    ID3D11Texture2D* array = nullptr;
    EXPECT_EQ(d3d_->CreateTexture2D(&desc, nullptr, &array), S_OK);
    // The bytes go in through a staging copy, as a decoder's output would.
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    // A single slice is enough here, because the copy below chooses the target slice.
    stagingDesc.ArraySize = 1;
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    // Direct3D 11 allows no bind flags on staging textures.
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Texture2D* staging = nullptr;
    EXPECT_EQ(d3d_->CreateTexture2D(&stagingDesc, nullptr, &staging), S_OK);
    ID3D11DeviceContext* context = nullptr;
    d3d_->GetImmediateContext(&context);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped), S_OK);
    // NV12 has h luma rows followed by h/2 rows of interleaved chroma, all w bytes wide: 180 + 90
    // = 270 rows of 320 bytes. The source is tightly packed while the mapped texture steps by
    // RowPitch.
    for (int row = 0; row < h + h / 2; ++row)
      std::memcpy(static_cast<uint8_t*>(mapped.pData) + size_t(row) * mapped.RowPitch, raw.data() + size_t(row) * w, w);
    context->Unmap(staging, 0);
    // With one mip level the subresource number equals the slice number, so 1 is the second slice.
    // Slice 0 never receives the picture, so reading the wrong slice would show up in the
    // comparison.
    context->CopySubresourceRegion(array, 1, 0, 0, 0, staging, 0, nullptr);
    context->Release();
    staging->Release();
    // The caller owns this reference and must release it.
    return array;
  }

  vantel::testing::TempDir dir_;
  platform::window::WindowId window_ = 0;
  std::unique_ptr<IRkVideoDevice> device_;
  // Holds a reference obtained through QueryInterface, which TearDown releases by hand.
  platform::d3d11::ID3D11Device* d3d_ = nullptr;
};

TEST_F(RkD3D11FrameDownloadTest, TheLibraryReadsBackAndTheCoreReleasesTheResult) {
  const int w = 320, h = 180;
  const std::string raw = lavfiFrame("testsrc2=size=320x180", "nv12");
  platform::d3d11::ID3D11Texture2D* array = nv12Array(w, h, raw);
  ASSERT_NE(array, nullptr);
  FrameRef frame(rkFrameAlloc());
  rkFrameReset(frame.get());
  frame->format = RK_PIX_FMT_D3D11;
  frame->width = w;
  frame->height = h;
  frame->data[0] = reinterpret_cast<uint8_t*>(array);
  // The slice index travels as a pointer value beside the texture in data[0]; it must match the
  // slice that nv12Array() filled.
  frame->data[1] = reinterpret_cast<uint8_t*>(uintptr_t{1});
  frame->videoDevice = device_.get();
  RkGpuToCpuConverterHolder holder;
  // Covers the frame's own size, doubling and halving. The holder lives outside the loop, so one
  // converter has to cope with an output that grows and then shrinks.
  for (const auto& [ow, oh] : {std::pair{0, 0}, {640, 360}, {160, 90}}) {
    RkFrame* out = nullptr;
    ASSERT_EQ(downloadHardwareFrame(holder, frame.get(), ow, oh, &out), 0) << ow << "x" << oh;
    // Zero stands for the frame's own side, so the first round expects 320x180.
    const int ew = ow ? ow : w, eh = oh ? oh : h;
    ASSERT_EQ(out->format, RK_PIX_FMT_BGRA);
    ASSERT_EQ(out->width, ew);
    ASSERT_EQ(out->linesize[0], ew * 4);
    const std::string expected =
        convertRaw(raw, "nv12", w, h, "bgra",
                   "scale=" + std::to_string(ew) + ":" + std::to_string(eh) + ":in_color_matrix=bt601:in_range=tv",
                   "bilinear+full_chroma_int+accurate_rnd");
    const double db = psnr(out->data[0], reinterpret_cast<const uint8_t*>(expected.data()), size_t(ew) * eh);
    // A threshold rather than equality, since the GPU and the software scaler need not round
    // alike.
    EXPECT_GT(db, 35.0) << ew << "x" << eh;
    std::printf("download through the renderer library at %dx%d: %.2f dB\n", ew, eh, db);
    rkFrameFree(&out);  // the core's routine frees the library's frame
  }
  // Confirms that the holder was filled with the Direct3D 11 converter.
  EXPECT_EQ(holder->GetType(), 2);
  // Drops the converter while the texture and the device it worked with still exist.
  releaseGpuToCpuConverter(holder);
  array->Release();
}

}  // namespace

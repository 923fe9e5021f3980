// The hardware decoding probes on the Direct3D 9 stand-in (adapters set per
// test) and a stand-in renderer library: which decoders turn into which
// capability bits and picture sizes, refused adapters, failures and their
// log lines, and the one probe a process makes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "media/core/decoder/capability/IRkCapabilityD3D.h"
#include "media/core/decoder/capability/RkCapabilityD3D9.h"
#include "media/core/decoder/capability/RkCodecCapability.h"
#include "media/core/decoder/capability/RkVideoDecoderCapabilityProbe.h"
#include "media/core/decoder/capability/RkWindowsCapability.h"
#include "media/core/device/RkModuleCache.h"
#include "media/core/testing/RkCoreLogCapture.h"
#include "media/core/testing/RkDxvaModes.h"
#include "media/core/utils/RkDecoderType.h"
#include "media/core/utils/RkErrorCode.h"
#include "platform/d3d9/StandIn.h"
#include "platform/module/Module.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

namespace d3d9 = platform::d3d9;

namespace {

// Codec ids: the tests pass them as the codec of the frame-rate queries and look up capability map
// entries with them.
constexpr int kHevc = 172, kH264 = 26, kVp9 = 166;
// Limits are pixel counts, 8847360 and 2073600, so a map entry says nothing about which width and
// height make up the limit.
constexpr int32_t k4K = 4096 * 2160, kFullHd = 1920 * 1080;

using namespace rkcore::testing::dxva_modes;

// Replaces the whole adapter list with a single adapter, so a second call in one test drops the
// decoders of the first. Each decoder accepts NV12 as its one output format. Call it before
// building an RkWindowsCapability: the probes run during construction, and the object keeps the
// bits they found.
void offer(std::vector<d3d9::GUID> guids, const char* description = "Vantel software adapter") {
  d3d9::AdapterConfig adapter = d3d9::defaultAdapter();
  adapter.description = description;
  for (const auto& g : guids) adapter.decoderDevices.push_back({g, {d3d9::D3DFMT_NV12}});
  d3d9::setAdapters({adapter});
}

// A renderer-library probe with scripted answers.
struct D3D11Script {
  // With zero the reset counts as successful and the probe's capability bits are taken; an error
  // code makes the capability discard them.
  int resetResult = 0;
  int caps = 0;
  int hdr = 0;
  std::u16string adapter = u"Direct3D 11 adapter";
  // Atomic because EightFirstCallersProbeOnce reaches the maker from several threads.
  std::atomic<int> made{0};
};
// The maker below is looked up as a bare library export without a context argument, so the script
// has to be reached through a global. SetUp points it at the fixture's own script and TearDown
// clears it; the fake probe must not be called outside that span.
D3D11Script* g_d3d11 = nullptr;

// Every answer but the type is read from the script at the moment of the call, so a test can
// change the script between two constructions and get different results from the same library.
class FakeD3D11Probe : public IRkCapabilityD3D {
 public:
  int GetCapabilityType() override { return 3; }
  int GetDecodeCaps() override { return g_d3d11->caps; }
  int GetHdrCaps() override { return g_d3d11->hdr; }
  int TryResetDevice() override { return g_d3d11->resetResult; }
  std::u16string GetAdapterInfo() override { return g_d3d11->adapter; }
  // Checks that the default probes hand on the desktop window when a test has not chosen another
  // one.
  void SetWindow(uint32_t window) override { EXPECT_EQ(window, platform::window::kDesktopWindow); }
};

// Stands in for the library's CreateCapabilityD3D11 export, hence the raw pointer. The count is
// what shows how many times a Direct3D 11 probe was made.
IRkCapabilityD3D* CreateFakeCapabilityD3D11() {
  ++g_d3d11->made;
  return new FakeD3D11Probe();
}

class RkWindowsCapabilityTest : public ::testing::Test {
 protected:
  // Module lookups are cached, so the caches are emptied here; otherwise a test could go on using
  // a library or export that an earlier test had found.
  void SetUp() override {
    ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1);
    g_d3d11 = &d3d11_;
    rkResetRendererModuleCachesForTesting();
  }
  // Leaves the state the first test expects: the default adapters, no injected failures and a
  // renderer library that cannot be loaded. The library is registered without exports and then
  // hidden, after the override reset, since that reset would undo the hiding. The caches are
  // emptied once the modules are final, and g_d3d11 is cleared last because the fake probe
  // dereferences it.
  void TearDown() override {
    d3d9::resetAdapters();
    d3d9::clearInjectedFailures();
    platform::module::resetOverridesForTesting();
    platform::module::registerBuiltinModule("RkDX11Renderer.dll", {});
    platform::module::hideModuleForTesting("RkDX11Renderer.dll");
    rkResetRendererModuleCachesForTesting();
    RkWindowsCapability::resetInstanceForTesting(RkWindowsCapability::defaultProbes());
    RkCodecCapability::reset();
    g_d3d11 = nullptr;
  }
  // The override reset lifts the hiding left by an earlier TearDown, so it comes before the
  // registration. The cache reset comes last: a remembered failed load would otherwise keep the
  // new library from being found.
  void installRendererLibrary() {
    platform::module::resetOverridesForTesting();
    platform::module::registerBuiltinModule(
        "RkDX11Renderer.dll", {{"CreateCapabilityD3D11", reinterpret_cast<void*>(&CreateFakeCapabilityD3D11)}});
    rkResetRendererModuleCachesForTesting();
  }
  // A null factory skips the Direct3D 11 probe, which leaves its bits at zero whatever the
  // renderer library offers. The tests for the Direct3D 9 bits use this to look at one source
  // alone.
  static RkWindowsCapability::Probes d3d9Only() {
    RkWindowsCapability::Probes probes = RkWindowsCapability::defaultProbes();
    probes.d3d11 = nullptr;
    return probes;
  }

  vantel::testing::TempDir dir_;
  D3D11Script d3d11_;
};

// The process-wide probe is the one the core installed, untouched by another
// suite: this suite runs in a process of its own (its CMakeLists says so).
TEST_F(RkWindowsCapabilityTest, NoHardwareByDefault) {
  // The capture has to exist before the first registry query, because that query can trigger the
  // probe whose log lines are checked at the end.
  RkCoreLogCapture capture;
  // The registry reaches the process-wide probe that the core installed.
  const RkVideoMaxCapabilityMap software = RkCodecCapability::getVCodecDecoderMaxCapabilityMap(101);
  ASSERT_EQ(software.size(), 3u);
  EXPECT_EQ(software.at(kHevc).maxPixels, kFullHd);
  EXPECT_EQ(software.at(kH264).maxPixels, kFullHd);
  EXPECT_EQ(software.at(kVp9).maxPixels, 0);
  EXPECT_EQ(software.at(kH264).maxFrameRate, 30);
  for (int type : {105, 106}) {
    const RkVideoMaxCapabilityMap hardware = RkCodecCapability::getVCodecDecoderMaxCapabilityMap(type);
    ASSERT_EQ(hardware.size(), 3u);
    for (const auto& [codec, capability] : hardware) EXPECT_EQ(capability.maxPixels, 0) << type << " " << codec;
    // Even a small picture gets 0 frames per second: with a maximum of 0 pixels no real size fits.
    EXPECT_EQ(rkGetVideoMaxFrameRate(type, kH264, 640, 480), 0);
  }
  const RkWindowsCapability& capability = RkWindowsCapability::getInstance();
  EXPECT_EQ(capability.d3d9Caps(), 0);
  EXPECT_EQ(capability.d3d11Caps(), 0);
  EXPECT_EQ(capability.d3d9Adapter(), u"Vantel software adapter");
  EXPECT_TRUE(capability.d3d11Adapter().empty());
  EXPECT_TRUE(capture.contains("Load RkDX11Renderer.dll failed"));
  EXPECT_TRUE(capture.contains("Support caps:0."));
  EXPECT_TRUE(capture.contains("InnerDirect3DCreate9Ex succeeded."));
  // For type 101 the query is not held to the map: VP9 has a maximum of 0 pixels there, yet
  // 8192x8192 still gets 30.
  EXPECT_EQ(rkGetVideoMaxFrameRate(101, kVp9, 8192, 8192), 30);
}

TEST_F(RkWindowsCapabilityTest, DecoderGuidsBecomeBits) {
  // The bits are ORed together: H.264 is 0x1, HEVC main 0x2, HEVC main 10 0x4, VP9 profile 0 0x8
  // and profile 2 0x10. Several H.264 decoders set the same bit, so five of them still give 0x1,
  // and all nine decoders give 1 + 2 + 4 + 8 + 16 = 0x1f.
  const struct {
    const char* name;
    std::vector<d3d9::GUID> guids;
    int bits;
  } cases[] = {
      {"nothing", {}, 0},
      {"H.264 E", {kH264E}, 0x1},
      {"every H.264 form", {kH264F, kH264Fmo, kH264Intel, kH264Flash}, 0x1},
      {"HEVC main", {kHevcMain}, 0x2},
      {"HEVC main 10", {kHevcMain10}, 0x4},
      {"VP9 both profiles", {kVp9P0, kVp9P2}, 0x18},
      {"an unknown decoder adds nothing", {kMpeg2, kH264E}, 0x1},
      {"all nine", {kH264E, kH264F, kH264Fmo, kH264Intel, kH264Flash, kHevcMain, kHevcMain10, kVp9P0, kVp9P2}, 0x1f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer(c.guids);
    // A new object per case, since the bits belong to the adapter that was present at
    // construction.
    RkWindowsCapability capability(d3d9Only());
    EXPECT_EQ(capability.d3d9Caps(), c.bits);
    EXPECT_EQ(capability.d3d11Caps(), 0);
  }
}

TEST_F(RkWindowsCapabilityTest, BitsGiveMaximaPerDecoderType) {
  offer({kH264E});
  RkWindowsCapability h264Only(d3d9Only());
  EXPECT_EQ(h264Only.getHwMaxFrameRate(105, kH264, 1920, 1080), 30);
  // One column too many: 4097 * 2160 is 8849520, which is 2160 pixels over the limit of 8847360.
  EXPECT_EQ(h264Only.getHwMaxFrameRate(105, kH264, 4097, 2160), 0);
  EXPECT_EQ(h264Only.getHwMaxFrameRate(105, kHevc, 640, 480), 0);
  EXPECT_EQ(h264Only.getHwMaxFrameRate(106, kH264, 640, 480), 0);  // that is Direct3D 11's
  // An unknown codec id gives 0 and not an error.
  EXPECT_EQ(h264Only.getHwMaxFrameRate(105, 12345, 640, 480), 0);
  // A damaged size does not wrap around into a small picture.
  EXPECT_EQ(h264Only.getHwMaxFrameRate(105, kH264, 65536, 65537), 0);

  offer({kHevcMain});
  RkWindowsCapability hevcMain(d3d9Only());
  EXPECT_EQ(hevcMain.getHwMaxFrameRate(105, kH264, 1920, 1080), 0);
  // Main alone still gives HEVC the top level: 10-bit streams are judged by size.
  const RkVideoMaxCapabilityMap map = hevcMain.getDecoderMaxCapabilityMap(105);
  EXPECT_EQ(map.at(kHevc).maxPixels, k4K);
  EXPECT_EQ(map.at(kH264).maxPixels, 0);
  EXPECT_EQ(map.at(kVp9).maxPixels, 0);
  // Types 101 and 104 do not depend on the probes; others get nothing.
  for (int type : {101, 104}) {
    const RkVideoMaxCapabilityMap fixed = hevcMain.getDecoderMaxCapabilityMap(type);
    EXPECT_EQ(fixed.at(kHevc).maxPixels, kFullHd);
    EXPECT_EQ(fixed.at(kVp9).maxPixels, 0);
  }
  for (const auto& [codec, capability] : hevcMain.getDecoderMaxCapabilityMap(102)) EXPECT_EQ(capability.maxPixels, 0);

  // Both start at -1 so that the zeros expected for level 6 prove that the call wrote them.
  int32_t width = -1, height = -1;
  RkWindowsCapability::getResolutionOfLevel(3, &width, &height);
  // Only the product, 921600, is compared for level 3, so the test does not fix which value is the
  // width.
  EXPECT_EQ(width * height, 1280 * 720);
  RkWindowsCapability::getResolutionOfLevel(6, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST_F(RkWindowsCapabilityTest, RefusedAdaptersMatchExactly) {
  // The description is compared whole and with its case, after surrounding blanks are dropped: the
  // padded GTX 960M is refused, while the lower-case GT 730 and the longer "GT 730 Ti" pass. A
  // prefix or case-blind comparison would fail these rows.
  const struct {
    const char* description;
    bool refused;
  } cases[] = {
      {"NVIDIA GeForce GT 730", true},        {"  NVIDIA GeForce GTX 960M  ", true},
      {"NVIDIA GeForce GTX 760", true},       {"NVIDIA GeForce GT 750M", true},
      {"nvidia geforce gt 730", false},       {"NVIDIA GeForce GT 730 Ti", false},
      {"Vantel software adapter", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    offer({kH264E, kHevcMain, kVp9P0}, c.description);
    RkWindowsCapability capability(d3d9Only());
    EXPECT_EQ(capability.d3d9Refused(), c.refused);
    // H.264 0x1, HEVC main 0x2 and VP9 profile 0 0x8 add up to 0xb.
    EXPECT_EQ(capability.d3d9Caps(), 0xb);  // the bits are kept; the maxima say no
    // One bit per codec is enough for the top size, so all three codecs reach 4096x2160 on an
    // accepted adapter and drop to 0 together on a refused one.
    for (const auto& [codec, max] : capability.getDecoderMaxCapabilityMap(105))
      EXPECT_EQ(max.maxPixels, c.refused ? 0 : k4K) << codec;
  }
}

TEST_F(RkWindowsCapabilityTest, Direct3D11ProbeFromTheRendererLibrary) {
  installRendererLibrary();
  // The script is filled before the construction below, which is when the probe is asked. The two
  // bits are 0x1 and 0x8, hence the 0x9 expected further down.
  d3d11_.caps = RK_HW_DECODE_CAPS_H264 | RK_HW_DECODE_CAPS_VP9_PROFILE0;
  d3d11_.hdr = 1;
  RkWindowsCapability capability(RkWindowsCapability::defaultProbes());
  EXPECT_EQ(d3d11_.made, 1);
  EXPECT_EQ(capability.d3d11Caps(), 0x9);
  EXPECT_EQ(capability.d3d11Hdr(), 1);
  EXPECT_EQ(capability.d3d11Adapter(), u"Direct3D 11 adapter");
  EXPECT_EQ(capability.d3d9Caps(), 0);
  // 3840 * 2160 is 8294400 pixels and fits. Type 106 answers from the Direct3D 11 bits and type
  // 105 from the Direct3D 9 bits, so the same picture gets 30 from one and 0 from the other.
  EXPECT_EQ(capability.getHwMaxFrameRate(106, kVp9, 3840, 2160), 30);
  EXPECT_EQ(capability.getHwMaxFrameRate(105, kVp9, 3840, 2160), 0);

  RkCoreLogCapture capture;
  // The script still offers 0x9, so the zero below shows that the bits of a probe whose reset
  // failed are not used.
  d3d11_.resetResult = RK_ERROR_GENERAL_FAILED;
  RkWindowsCapability failing(RkWindowsCapability::defaultProbes());
  EXPECT_EQ(failing.d3d11Caps(), 0);
  EXPECT_TRUE(capture.contains("CapabilityD3D11 TryResetDevice failed"));

  // The library without the export.
  platform::module::hideExportForTesting("RkDX11Renderer.dll", "CreateCapabilityD3D11");
  // Without this the export found by the constructions above could still be served from the cache,
  // and the hiding would have no effect.
  rkResetRendererModuleCachesForTesting();
  offer({kH264E});
  RkWindowsCapability noExport(RkWindowsCapability::defaultProbes());
  EXPECT_EQ(noExport.d3d11Caps(), 0);
  EXPECT_EQ(noExport.d3d9Caps(), 0x1);  // the Direct3D 9 probe still runs
  EXPECT_TRUE(capture.contains("CreateCapabilityD3D11 failed"));
}

TEST_F(RkWindowsCapabilityTest, FailuresLeaveZeroBitsAndSayWhy) {
  // The first four calls belong to setting up the device, so their failure also makes
  // TryResetDevice fail. The last three come later, when the decoders are listed: the reset has
  // succeeded by then, and its failure line must be absent.
  const struct {
    const char* call;
    const char* line;
    bool resetFails;
  } cases[] = {
      {"DXVA2CreateDirect3DDeviceManager9", "_DXVA2CreateDirect3DDeviceManager9 failed: hr = 0x80004005", true},
      {"GetDeviceCaps", "GetDeviceCaps failed: hr = 0x80004005", true},
      {"CreateDeviceEx", "IDirect3D9Ex::CreateDeviceEx failed: hr = 0x80004005", true},
      {"ResetDevice", "ResetDevice failed: hr2 = 0x80004005", true},
      {"OpenDeviceHandle", "OpenDeviceHandle failed: 0x80004005", false},
      {"GetVideoService", "GetVideoService IDirectXVideoDecoderService failed: 0x80004005", false},
      {"GetDecoderDeviceGuids", "GetDecoderDeviceGuids failed: 0x80004005", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    offer({kH264E});
    // A capture per case, so that a line logged by an earlier case cannot satisfy this one.
    RkCoreLogCapture capture;
    // The failure is active just for the construction, because that is where the probe makes its
    // Direct3D calls. The adapter does offer H.264, so zero bits can come only from the failure.
    d3d9::injectFailure(c.call, d3d9::E_FAIL);
    RkWindowsCapability capability(d3d9Only());
    d3d9::clearInjectedFailures();
    EXPECT_EQ(capability.d3d9Caps(), 0);
    EXPECT_TRUE(capture.contains(c.line));
    // An equality, so the line is checked for absence as well as for presence.
    EXPECT_EQ(capture.contains("CapabilityD3D9 TryResetDevice failed"), c.resetFails);
  }
  // The Ex object refusing to be asked for its plain interface still serves as one.
  offer({kH264E});
  d3d9::injectFailure("QueryInterface IDirect3D9", d3d9::E_FAIL);
  RkWindowsCapability noPlain(d3d9Only());
  d3d9::clearInjectedFailures();
  EXPECT_EQ(noPlain.d3d9Caps(), 0x1);
  // Without the 9Ex entry the plain Direct3D object and device serve.
  platform::module::hideExportForTesting("d3d9.dll", "Direct3DCreate9Ex");
  // Makes the probe look up the Direct3D 9 entry points again; a cached Direct3DCreate9Ex would
  // bypass the hiding.
  rkResetRendererModuleCachesForTesting();
  RkCoreLogCapture capture;
  // A different decoder from the cases above, so 0x4 cannot be mistaken for their 0x1.
  offer({kHevcMain10});
  RkWindowsCapability plain(d3d9Only());
  EXPECT_EQ(plain.d3d9Caps(), 0x4);
  EXPECT_TRUE(capture.contains("InnerDirect3DCreate9Ex failed: hr = 0x80004005. Try to use Direct3DCreate9"));
  EXPECT_TRUE(capture.contains("CreateDevice succeeded"));
  // No window: no device.
  RkWindowsCapability::Probes probes = d3d9Only();
  // The 9Ex entry is still hidden here, so this probe also takes the plain Direct3D path and stops
  // at the device creation.
  probes.window = 0;
  RkWindowsCapability windowless(probes);
  EXPECT_EQ(windowless.d3d9Caps(), 0);
  EXPECT_TRUE(capture.contains("CreateDevices failed: qr = 11000001"));
}

TEST_F(RkWindowsCapabilityTest, EightFirstCallersProbeOnce) {
  installRendererLibrary();
  std::atomic<int> d3d9Made{0};
  RkWindowsCapability::Probes probes = RkWindowsCapability::defaultProbes();
  // Counts the constructions and still makes the real Direct3D 9 probe. It refers to a local
  // counter, so it may run only while this test body does; TearDown installs the default probes
  // again.
  probes.d3d9 = [&]() -> std::unique_ptr<IRkCapabilityD3D> {
    ++d3d9Made;
    return std::make_unique<RkCapabilityD3D9>();
  };
  // Drops the instance made earlier in the process; otherwise the threads would find it ready and
  // no probe would be counted.
  RkWindowsCapability::resetInstanceForTesting(probes);
  std::atomic<int> ready{0};
  // Sized in advance so that each thread writes its own element: the vector never grows under the
  // threads and needs no lock.
  std::vector<const RkWindowsCapability*> seen(8, nullptr);
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&, i] {
      // A start gate: a thread counts itself in and spins until all eight have arrived, so the
      // calls to getInstance overlap as far as possible. Without it the first thread could finish
      // probing before the last one starts, and the race would go untested.
      ++ready;
      while (ready < 8) std::this_thread::yield();
      seen[i] = &RkWindowsCapability::getInstance();
    });
  }
  // The results are read only after the joins, which make the writes of the threads visible here.
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(d3d9Made, 1);
  EXPECT_EQ(d3d11_.made, 1);
  for (const RkWindowsCapability* instance : seen) EXPECT_EQ(instance, seen[0]);
}

TEST_F(RkWindowsCapabilityTest, OnlyTheThreeVideoTypesRefreshTheRegistry) {
  // Type 104 does have a fixed capability map, as BitsGiveMaximaPerDecoderType shows, but the
  // registry refuses to refresh it.
  EXPECT_EQ(rkRefreshVideoMaxCapabilityMap(104), RK_ERROR_GENERAL_FAILED);
  EXPECT_EQ(rkRefreshVideoMaxCapabilityMap(101), RK_OK);
  EXPECT_EQ(rkRefreshVideoMaxCapabilityMap(105), RK_OK);
  EXPECT_EQ(rkRefreshVideoMaxCapabilityMap(106), RK_OK);
}

}  // namespace

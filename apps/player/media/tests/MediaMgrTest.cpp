// The image service: result codes and their log lines, resampling and
// decoding against Pillow, scans of files and buffers, and the handlers
// answering through an RPC entity.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "apps/player/media/MediaMgr.h"
#include "apps/player/media/tests/MediaTestSupport.h"
#include "barcode/testing/QrCanvas.h"
#include "base/rpc/RpcEntity.h"
#include "base/rpc/testing/ServerRoutines.h"
#include "platform/filemapping/FileMapping.h"
#include "platform/gdiplus/Gdiplus.h"
#include "platform/imaging/KitImage.h"
#include "support/TextConv.h"
#include "support/testing/FileBytes.h"
#include "support/testing/TempDir.h"

namespace {

using media_test::python;
using media_test::RecordingLog;
using player_media::ImageSize;
using player_media::MediaMgr;

// Runs the image service against pictures and expected results that a Python script writes into
// one temporary folder shared by the suite. The service gets paths or raw grey buffers, and its
// work is read back from a saved file, a named file mapping or a scan reply. Return codes are
// checked together with the lines left in the recording log, which is cleared before a step whose
// lines matter. Failures that files cannot provoke come from switches such as failResampling; they
// outlive the call that sets them, so each test turns them off again. The static helpers are
// called without a service object.
std::u16string u16(const std::string& path) { return support::utf8ToUtf16(path); }

// Copies the bytes into unsigned char, the element type that the decoder and the type detection
// take, so values above 127 do not turn negative in the pixel comparisons.
std::vector<unsigned char> fileBytes(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// Reference pictures: a wide photo-like picture, a four-colour JPEG per EXIF
// orientation, one picture per type, and each through Pillow's
// crop + exif_transpose + resize as the service should do it.
const char* kPictures = R"(
import sys
import numpy as np
from PIL import Image, ImageOps
d = sys.argv[1]
def quad(w, h):
    a = np.zeros((h, w, 3), np.uint8)
    a[:h // 2, :w // 2] = (220, 30, 30)
    a[:h // 2, w // 2:] = (30, 200, 40)
    a[h // 2:, :w // 2] = (30, 40, 210)
    a[h // 2:, w // 2:] = (240, 230, 20)
    return Image.fromarray(a)
def service(im, tw, th):
    w, h = im.size
    kw, kh = min(w, 3 * h), min(h, 3 * w)
    if (kw, kh) != (w, h):
        l, t = (w - kw) // 2, (h - kh) // 2
        im = im.crop((l, t, l + kw, t + kh))
    o = im.getexif().get(0x0112, 1)
    im = ImageOps.exif_transpose(im)
    if tw > 3 * th: th = tw // 3
    elif th > 3 * tw: tw = th // 3
    if o in (5, 6, 7, 8):
        s = min(kw / th, kh / tw)
    else:
        s = min(kw / tw, kh / th)
    return im.convert('RGB').resize((int(im.size[0] / s), int(im.size[1] / s)), Image.BOX)
wide = quad(3000, 500)
wide.save(d + '/wide.png')
service(wide, 300, 300).save(d + '/wide.ref.png')
for o in range(1, 9):
    ex = Image.Exif()
    ex[0x0112] = o
    quad(160, 100).save(d + '/o%d.jpg' % o, exif=ex.tobytes(), quality=95)
    service(Image.open(d + '/o%d.jpg' % o), 64, 64).save(d + '/o%d.ref.png' % o)
q = quad(120, 80)
q.save(d + '/t.png'); q.save(d + '/t.bmp'); q.save(d + '/t.jpg', quality=95); q.save(d + '/t.gif')
for n in ('t.png', 't.bmp', 't.jpg', 't.gif'):
    service(Image.open(d + '/' + n), 60, 40).save(d + '/' + n + '.ref.png')
    open(d + '/' + n + '.rgb', 'wb').write(Image.open(d + '/' + n).convert('RGB').tobytes())
open(d + '/ten.png', 'wb').write(b'\x89PNG\r\n\x1a\n\0\0')
open(d + '/garbage.png', 'wb').write(b'this is no picture at all, just text')
)";

// The log and the service are new for each test, while the picture folder is static and lives for
// the whole suite. Files a test writes there stay visible to later tests, so output names must not
// collide with the reference pictures.
class MediaService : public testing::Test {
 protected:
  // Runs once before the first test, because starting Python and writing the pictures for each
  // test would be slow. Tests may only read what it wrote.
  static void SetUpTestSuite() {
    dir_ = new vantel::testing::TempDir();
    python(kPictures, dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string path(const std::string& name) { return dir_->file(name); }

  // Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with a
  // result. After a failed decode the caller still gets an image, which meanDifference then
  // rejects if it holds no pixels.
  platform::imaging::KitImage load(const std::string& file) {
    platform::imaging::KitImage image;
    const std::vector<unsigned char> bytes = fileBytes(file);
    EXPECT_TRUE(image.DecodeBytes(bytes.data(), bytes.size(), platform::imaging::kTypeUnknown)) << file;
    return image;
  }

  // Averages the absolute difference over all channel values. A size mismatch or an empty picture
  // gives 256, more than two bytes can ever differ by (255), so it fails any tolerance a caller
  // could sensibly choose, and the division by zero is avoided.
  static double meanDifference(const platform::imaging::KitImage& a, const platform::imaging::KitImage& b) {
    const platform::imaging::RgbImage x = a.ToRgb(), y = b.ToRgb();
    if (x.width != y.width || x.height != y.height || x.rgb.empty()) return 256;
    double sum = 0;
    for (size_t i = 0; i < x.rgb.size(); ++i) sum += std::abs(x.rgb[i] - y.rgb[i]);
    return sum / static_cast<double>(x.rgb.size());
  }

  // Must stay declared before service_: members are built in this order and destroyed in reverse,
  // so the log exists for as long as the service that writes to it.
  RecordingLog log_;
  MediaMgr service_{log_};
  static vantel::testing::TempDir* dir_;
};

vantel::testing::TempDir* MediaService::dir_ = nullptr;

TEST_F(MediaService, ResampleAgreesWithPillow) {
  struct Case {
    std::string source;
    ImageSize target;
    int savedType;
  };
  // The saved type follows the source type except for GIF, which comes back as JPEG. The 3000 x
  // 500 picture is wider than three times its height and so takes the cropping path; the 120 x 80
  // ones are simply halved.
  std::vector<Case> cases = {{"wide.png", {300, 300}, platform::imaging::kTypePng},
                             {"t.png", {60, 40}, platform::imaging::kTypePng},
                             {"t.bmp", {60, 40}, platform::imaging::kTypeBmp},
                             {"t.jpg", {60, 40}, platform::imaging::kTypeJpeg},
                             {"t.gif", {60, 40}, platform::imaging::kTypeJpeg}};
  // For a 160 x 100 source and a 64 x 64 target the scale is min(160/64, 100/64) = 1.5625, so
  // orientations 1 to 4 give 102 x 64. Orientations 5 to 8 swap the sides and give 64 x 102, which
  // the size checks below would catch if the EXIF turn were skipped.
  for (int o = 1; o <= 8; ++o) cases.push_back({"o" + std::to_string(o) + ".jpg", {64, 64}, 3});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string out = path("out-" + c.source);
    // Fatal on failure, since the lines below read the file this call saves. The service appends
    // ".rst" to the output name it is given.
    ASSERT_EQ(service_.ipc_resampleImage(u16(path(c.source)), u16(out), c.target), 0);
    const std::vector<unsigned char> saved = fileBytes(out + ".rst");
    EXPECT_EQ(platform::imaging::detectImageType(saved.data(), saved.size()), c.savedType);
    const platform::imaging::KitImage result = load(out + ".rst");
    // The t.* pictures share one stem, so their references keep the full name (t.png.ref.png); the
    // others swap the extension (o1.jpg becomes o1.ref.png).
    const std::string refName =
        c.source[0] == 't' ? c.source + ".ref.png" : c.source.substr(0, c.source.rfind('.')) + ".ref.png";
    const platform::imaging::KitImage reference = load(path(refName));
    EXPECT_EQ(result.Width(), reference.Width());
    EXPECT_EQ(result.Height(), reference.Height());
    // A mean of 3 out of 255 leaves room for JPEG loss and rounding, yet a wrong turn or crop
    // would move whole colour quadrants and exceed it by far.
    EXPECT_LE(meanDifference(result, reference), 3.0);
    if (c.source == "wide.png") {
      // Cropped to 1500 x 500 first; the box becomes 900 x 300.
      EXPECT_EQ(result.Width(), 900);
      EXPECT_EQ(result.Height(), 300);
    }
  }
  EXPECT_TRUE(log_.has("ipc_resampleImage"));
}

TEST_F(MediaService, EveryResultCodeWithItsLine) {
  using platform::filemapping::FileMapping;
  // Held for the whole test: the decode cases find the mapping by name and would get 3 instead of
  // their own code if it were gone. The process id keeps parallel runs from sharing a name.
  std::unique_ptr<FileMapping> mapping;
  const std::string name = "media-test-" + std::to_string(::getpid());
  ASSERT_EQ(FileMapping::create(name, 1 << 20, mapping), 0);
  const std::u16string png = u16(path("t.png"));
  const std::u16string out = u16(path("codes"));
  // The surrogate is appended after the conversion because well-formed UTF-8 has no way to express
  // half a pair.
  const std::u16string loneSurrogate = u16(path("x")) + u'\xD800';
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
    const char* line;  // the error line, or none
  };
  // Each case is a lambda, so its call runs in the loop below, after the log was cleared. The
  // files select the stage that fails: ten.png is too short for the head read, while garbage.png
  // is long enough to pass it and fails only in the decoder.
  const std::vector<Case> cases = {
      {"10 bytes",
       [&] {
         return service_.ipc_resampleImage(u16(path("ten.png")), out, {10, 10});
       },
       1, "ipc_resampleImage.read head error."},
      {"10 bytes", [&] { return service_.ipc_decodeImage(u16(path("ten.png")), u16(name), 1 << 20); }, 1,
       "ipc_decodeImage.read head error."},
      {"missing",
       [&] {
         return service_.ipc_resampleImage(u16(path("none.png")), out, {10, 10});
       },
       2, "ipc_resampleImage.fopen error."},
      {"lone surrogate", [&] { return service_.ipc_decodeImage(loneSurrogate, u16(name), 1 << 20); }, 2,
       "ipc_decodeImage.fopen error."},
      {"no mapping", [&] { return service_.ipc_decodeImage(png, u"media-test-none", 1 << 20); }, 3,
       "ipc_decodeImage.OpenFileMapping error."},
      {"garbage",
       [&] {
         return service_.ipc_resampleImage(u16(path("garbage.png")), out, {10, 10});
       },
       4, "ipc_resampleImage.Decode error."},
      {"garbage", [&] { return service_.ipc_decodeImage(u16(path("garbage.png")), u16(name), 1 << 20); }, 4,
       "ipc_decodeImage.Decode error."},
      {"tiny capacity", [&] { return service_.ipc_decodeImage(png, u16(name), 100); }, 6, nullptr},
      {"negative capacity", [&] { return service_.ipc_decodeImage(png, u16(name), -5); }, 6, nullptr},
      {"zero target",
       [&] {
         return service_.ipc_resampleImage(png, out, {0, 0});
       },
       7, "ipc_resampleImage.Resample error."},
      {"flat target",
       [&] {
         return service_.ipc_resampleImage(png, out, {1, 0});
       },
       7, "ipc_resampleImage.Resample error."},
      {"negative target",
       [&] {
         return service_.ipc_resampleImage(png, out, {-30, -10});
       },
       7, "ipc_resampleImage.Resample error."},
      {"failing resampler",
       [&] {
         platform::imaging::failResampling(true);
         // The code is kept in a variable so that the switch can be turned off before returning;
         // left on, it would break the later cases that resample.
         const int32_t code = service_.ipc_resampleImage(png, out, {30, 20});
         platform::imaging::failResampling(false);
         return code;
       },
       7, "ipc_resampleImage.Resample error."},
      {"no output folder",
       [&] {
         return service_.ipc_resampleImage(png, u16(path("nowhere/out")), {30, 20});
       },
       8, nullptr},
      {"failing shrink",
       [&] {
         platform::imaging::failResampling(true);
         // One byte less than the 28844 that the full 120 x 80 picture needs. With enough room
         // nothing would have to be shrunk, and the failing resampler would never be reached.
         const int32_t code = service_.ipc_decodeImage(png, u16(name), 44 + 360 * 80 - 1);
         platform::imaging::failResampling(false);
         return code;
       },
       9, "ipc_decodeImage.Resample error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    EXPECT_EQ(c.call(), c.code);
    const std::vector<std::string> errors = log_.errors();
    if (c.line == nullptr) {
      // The streamed part is evaluated only when the check fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(errors.empty()) << errors.front();
    } else {
      // Compares the whole list, so a second error line fails the case just as a missing one does.
      EXPECT_EQ(errors, std::vector<std::string>{c.line});
    }
  }
  // Saving failed, yet the time line is written.
  log_.clear();
  EXPECT_EQ(service_.ipc_resampleImage(png, u16(path("nowhere/out")), {30, 20}), 8);
  ASSERT_FALSE(log_.lines().empty());
  // rfind with position 0 is a prefix test; the measured time after the prefix differs from run to
  // run.
  EXPECT_EQ(log_.lines().back().text.rfind("ipc_resampleImage cost ", 0), 0u);
  // Here the output folder exists, so the 8 comes from the save itself and not from a path that
  // cannot be opened.
  platform::imaging::failSaving(true);
  EXPECT_EQ(service_.ipc_resampleImage(png, out, {30, 20}), 8);
  platform::imaging::failSaving(false);
}

TEST_F(MediaService, DecodeFillsTheMappingLikePillow) {
  using platform::filemapping::FileMapping;
  const std::string name = "media-decode-" + std::to_string(::getpid());
  // 120 x 80 pixels: rows of 360 bytes, 44 + 28800 bytes at full size.
  const size_t full = 44 + 360 * 80;
  struct Case {
    const char* file;
    int tolerance;
  };
  // Lossless types must match Pillow exactly. JPEG decoders may round differently, hence one step
  // of tolerance per channel.
  for (const Case& c : {Case{"t.png", 0}, Case{"t.bmp", 0}, Case{"t.gif", 0}, Case{"t.jpg", 1}}) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<FileMapping> mapping;
    ASSERT_EQ(FileMapping::create(name, full, mapping), 0);
    ASSERT_EQ(service_.ipc_decodeImage(u16(path(c.file)), u16(name), static_cast<int32_t>(full)), 0);
    platform::filemapping::MappedView view = mapping->map(false, 0, full);
    const auto* bytes = static_cast<const unsigned char*>(view.data());
    // The mapping starts with a bitmap info header: its own size (40), then width and height. The
    // positive height goes with rows stored bottom-up. Copying the fields out avoids reading
    // integers through a byte pointer.
    int32_t header[3];
    std::memcpy(header, bytes, sizeof header);
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], 120);
    EXPECT_EQ(header[2], 80);
    const std::vector<unsigned char> rgb = fileBytes(path(std::string(c.file) + ".rgb"));
    ASSERT_EQ(rgb.size(), 120u * 80u * 3u);
    int worst = 0;
    for (int y = 0; y < 80; ++y) {
      // The bottom row comes first in the mapping, so picture row y lies at stored row 79 - y. For
      // y = 0 that is offset 44 + 79 * 360 = 28484, the last row of the view.
      const unsigned char* row = bytes + 44 + static_cast<size_t>(79 - y) * 360;
      for (int x = 0; x < 120; ++x) {
        for (int k = 0; k < 3; ++k) {
          // The mapping holds blue, green, red and the reference red, green, blue, so channel k is
          // compared with 2 - k. Taking the worst value instead of a mean exposes even a single
          // wrong pixel.
          worst = std::max(worst, std::abs(row[x * 3 + k] - rgb[(static_cast<size_t>(y) * 120 + x) * 3 + 2 - k]));
        }
      }
    }
    EXPECT_LE(worst, c.tolerance);
    mapping.reset();
  }

  std::unique_ptr<FileMapping> mapping;
  ASSERT_EQ(FileMapping::create(name, full, mapping), 0);
  // The same view serves both calls below: the first leaves a half-size header in it, and the
  // second must leave the fill pattern untouched.
  platform::filemapping::MappedView view = mapping->map(true, 0, full);
  // Just below the full need: half size.
  ASSERT_EQ(service_.ipc_decodeImage(u16(path("t.png")), u16(name), static_cast<int32_t>(full - 1)), 0);
  int32_t header[3];
  std::memcpy(header, view.data(), sizeof header);
  // At half size a row takes 180 bytes, so the need falls to 44 + 180 * 40 = 7244, well within the
  // 28843 offered.
  EXPECT_EQ(header[1], 60);
  EXPECT_EQ(header[2], 40);
  // Below the 1/8 need (rows of 45 bytes x 10 + 44): 6, nothing written.
  std::memset(view.data(), 0xAB, full);
  // The capacity is 493, one byte under the smallest form the service will write, 15 x 10 pixels.
  // Counting the 0xAB bytes then shows that not even a header was written before the refusal.
  EXPECT_EQ(service_.ipc_decodeImage(u16(path("t.png")), u16(name), 45 * 10 + 44 - 1), 6);
  const auto* bytes = static_cast<const unsigned char*>(view.data());
  EXPECT_EQ(std::count(bytes, bytes + full, 0xAB), static_cast<long>(full));
  // A capacity beyond the mapping is held to the mapping's real size.
  std::unique_ptr<FileMapping> small;
  const std::string smallName = name + "-small";
  ASSERT_EQ(FileMapping::create(smallName, 400, small), 0);  // even 1/8 needs 494
  // The claimed capacity of 1 << 30 would allow the full picture. The answer 6 shows that the 400
  // bytes really mapped decide, so a caller's number cannot cause a write past the end.
  EXPECT_EQ(service_.ipc_decodeImage(u16(path("t.png")), u16(smallName), 1 << 30), 6);
}

// QR Code pictures written by qrencode and Pillow, one per type, and one
// pasted off-centre.
const char* kQrPictures = R"(
import sys, subprocess
from PIL import Image
d = sys.argv[1]
subprocess.run(['qrencode', '-s', '4', '-o', d + '/qr.png', 'service scan'], check=True)
q = Image.open(d + '/qr.png').convert('RGB')
q.save(d + '/qr.jpg', quality=95); q.save(d + '/qr.bmp'); q.save(d + '/qr.gif')
canvas = Image.new('RGB', (800, 600), (255, 255, 255))
canvas.paste(q, (500, 80))
canvas.save(d + '/off.png')
open(d + '/off.txt', 'w').write('%f %f' % ((500 + q.size[0] / 2) / 800, (80 + q.size[1] / 2) / 600))
)";

TEST_F(MediaService, ScansPictureFilesOfEveryType) {
  // These pictures are written here and not in the suite's set-up, as no other test reads them.
  python(kQrPictures, dir_->path());
  for (const char* file : {"qr.png", "qr.jpg", "qr.bmp", "qr.gif"}) {
    SCOPED_TRACE(file);
    const vantel_rpc::QRScanResultRpc reply = service_.ipc_scanQRCode(u16(path(file)));
    ASSERT_EQ(reply.results.size(), 1u);
    EXPECT_EQ(reply.results[0].data, "service scan");
    EXPECT_EQ(reply.results[0].format, 19);
    // The code sits in the middle of its own picture, so both centres are near 0.5; the tolerance
    // absorbs small errors in the detected corners.
    EXPECT_NEAR(reply.results[0].centerX, 0.5, 0.02);
    EXPECT_NEAR(reply.results[0].centerY, 0.5, 0.02);
  }
  const vantel_rpc::QRScanResultRpc off = service_.ipc_scanQRCode(u16(path("off.png")));
  ASSERT_EQ(off.results.size(), 1u);
  double cx = 0, cy = 0;
  // The expected centre was computed by the script from the real code size, which depends on how
  // qrencode lays out the text. The off-centre position also tells x from y, which the centred
  // pictures cannot.
  std::ifstream(path("off.txt")) >> cx >> cy;
  EXPECT_NEAR(off.results[0].centerX, cx, 0.01);
  EXPECT_NEAR(off.results[0].centerY, cy, 0.01);

  log_.clear();
  EXPECT_TRUE(service_.ipc_scanQRCode(u16(path("garbage.png"))).results.empty());
  // Matched to the letter, spelling included, so the service's message and this string have to
  // change together.
  EXPECT_EQ(log_.errors(), std::vector<std::string>{"ipc_scanQRCode. Decode faild. width=0, height=0"});
  EXPECT_TRUE(service_.ipc_scanQRCode(u16(path("x")) + u'\xDC00').results.empty());

  // A drawing that fails is logged and not scanned.
  log_.clear();
  platform::gdiplus::failDrawing(true);
  EXPECT_TRUE(service_.ipc_scanQRCode(u16(path("qr.png"))).results.empty());
  platform::gdiplus::failDrawing(false);
  EXPECT_EQ(log_.errors(), std::vector<std::string>{"gdiplus draw image fail status = 1"});
  // Several pictures have been scanned by now, yet the count is 1: the graphics start-up is shared
  // and not repeated for each scan.
  EXPECT_EQ(platform::gdiplus::startupCount(), 1);
}

TEST_F(MediaService, ScanSizeKeepsTheAreaLimit) {
  // The limit is 1080 * 1080 = 1166400 pixels. The factor sqrt(1166400 / 12000000) is about
  // 0.3118, giving 1247.1 x 935.3, and both sides are cut to whole pixels so that the product,
  // 1165945, stays under the limit. A picture at or below the limit keeps its size and is never
  // enlarged.
  EXPECT_EQ(MediaMgr::scanSize(4000, 3000), std::make_pair(1247, 935));
  EXPECT_EQ(MediaMgr::scanSize(1080, 1080), std::make_pair(1080, 1080));
  EXPECT_EQ(MediaMgr::scanSize(300, 200), std::make_pair(300, 200));
}

TEST_F(MediaService, GreyBuffersAndBadOnes) {
  const bcode::testing::GreyRaster code = bcode::testing::qrOnCanvas("grey buffer", 4, 320, 240, 60, 40);
  const vantel_rpc::QRScanResultRpc reply = service_.IpcScanQRCode(code.pixels, code.width, code.height);
  ASSERT_EQ(reply.results.size(), 1u);
  EXPECT_EQ(reply.results[0].data, "grey buffer");
  EXPECT_EQ(reply.results[0].format, 19);

  struct Bad {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t width;
    int32_t height;
  };
  std::vector<uint8_t> short_ = code.pixels;
  short_.pop_back();
  // Each entry breaks the rule that the byte count equals width times height with positive sides.
  // The last one guards the arithmetic: 65536 * 65536 is 2^32, which wraps to 0 in 32 bits and
  // would then agree with the empty buffer.
  const std::vector<Bad> bad = {{"one byte short", short_, code.width, code.height},
                                {"width 0", code.pixels, 0, code.height},
                                {"negative height", code.pixels, code.width, -240},
                                {"huge, no bytes", {}, 65536, 65536}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    log_.clear();
    EXPECT_TRUE(service_.IpcScanQRCode(b.bytes, b.width, b.height).results.empty());
    // Fatal, because the next line reads the first entry.
    ASSERT_EQ(log_.errors().size(), 1u);
    EXPECT_EQ(log_.errors()[0].rfind("IpcScanQRCode. bad buffer", 0), 0u);
  }

  // A buffer that holds its pixels but is past the kit's size rule is
  // refused with its sizes, before the engine sees it.
  const int32_t side = 10001;
  log_.clear();
  EXPECT_TRUE(
      service_.IpcScanQRCode(std::vector<uint8_t>(static_cast<size_t>(side) * side, 255), side, side).results.empty());
  EXPECT_EQ(log_.errors(), std::vector<std::string>{"IpcScanQRCode. picture too large: width=10001, height=10001, "
                                                    "more than 100000000 pixels"});
}

// One service instance answers all threads. Each picture carries its own text and position, so a
// result mixed up between concurrent scans shows as a wrong text.
TEST_F(MediaService, TenThreadsAtOnce) {
  std::vector<bcode::testing::GreyRaster> pictures;
  for (int i = 0; i < 10; ++i) {
    pictures.push_back(bcode::testing::qrOnCanvas("thread " + std::to_string(i), 3, 200, 160, 10 + i * 3, 20));
  }
  // Sized before the threads start, so each thread writes its own element and nothing reallocates;
  // that is why no lock is needed.
  std::vector<std::string> texts(10);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      const auto reply = service_.IpcScanQRCode(pictures[i].pixels, pictures[i].width, pictures[i].height);
      if (reply.results.size() == 1) texts[i] = reply.results[0].data;
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(texts[i], "thread " + std::to_string(i));
}

// The handlers answer through an RPC entity, as the host binds them; the
// client's transport hands requests straight to the server entity.
rpc::RpcEntity* g_mediaServer = nullptr;

// The client takes a plain function pointer, which can carry no state, so the server is reached
// through g_mediaServer; that must be set before the first call. The reply is returned as a malloc
// copy that outlives this function.
char* toMediaServer(const unsigned char* data, int32_t len) {
  return rpc::testing::mallocCopy(g_mediaServer->dispatch(reinterpret_cast<const char*>(data), len));
}

TEST_F(MediaService, HandlersAnswerThroughAnRpcEntity) {
  rpc::RpcEntity server;
  server.as_server();
  service_.registerHandlers(server);
  // Set after the handlers are registered and cleared at the end of the test, since it points at a
  // local entity.
  g_mediaServer = &server;
  rpc::RpcEntity client;
  client.as_client("media-test", &toMediaServer);

  const bcode::testing::GreyRaster code = bcode::testing::qrOnCanvas("over rpc", 4, 320, 240, 60, 40);
  const auto scan = client.call<vantel_rpc::QRScanResultRpc>("IpcScanQRCode", code.pixels, code.width, code.height);
  ASSERT_EQ(scan.errCode, 0) << scan.errMsg;
  ASSERT_EQ(scan.value.results.size(), 1u);
  EXPECT_EQ(scan.value.results[0].data, "over rpc");

  const auto resampled =
      client.call<int32_t>("ipc_resampleImage", u16(path("t.png")), u16(path("rpc")), ImageSize{30, 20});
  ASSERT_EQ(resampled.errCode, 0);
  EXPECT_EQ(resampled.value, 0);
  // The arguments are spelled out as std::u16string and int32_t because their types are deduced.
  // The answer is 1 although no mapping named "none" was made here: the file's head is checked
  // before the mapping is opened.
  const auto decoded =
      client.call<int32_t>("ipc_decodeImage", u16(path("ten.png")), std::u16string(u"none"), int32_t{9});
  EXPECT_EQ(decoded.value, 1);
  const auto file = client.call<vantel_rpc::QRScanResultRpc>("ipc_scanQRCode", u16(path("garbage.png")));
  // An unreadable picture is not an RPC failure; the call succeeds and carries an empty result
  // list.
  ASSERT_EQ(file.errCode, 0);
  EXPECT_TRUE(file.value.results.empty());
  g_mediaServer = nullptr;
}

// Paths and buffers from a hostile peer: a device, a FIFO, a header that lies,
// a buffer of 64 megapixels and a target of a trillion pixels. Each gets its
// answer quickly and in bounded memory, and the service goes on answering.
TEST_F(MediaService, HostilePathsBuffersAndTargetsGetAnswersAndTheServiceGoesOn) {
  using platform::filemapping::FileMapping;
  std::unique_ptr<FileMapping> mapping;
  const std::string name = "media-hostile-" + std::to_string(::getpid());
  ASSERT_EQ(FileMapping::create(name, 1 << 20, mapping), 0);
  vantel::testing::TempDir dir;
  // Nobody ever writes to this FIFO, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo(dir.file("fifo.png").c_str(), 0600), 0);
  // The header promises 10000 x 10000 pixels of 24 bits, 300 million bytes, but the file ends
  // after its 54 header bytes.
  python(R"(
import sys, struct
bmp = b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, 10000, 10000, 1, 24, 0, 0, 0, 0, 0, 0)
open(sys.argv[1] + '/lying.bmp', 'wb').write(bmp)
)",
         dir.path());
  const std::u16string out = u16(dir.file("out"));
  for (const std::string& source : {std::string("/dev/zero"), dir.file("fifo.png")}) {
    SCOPED_TRACE(source);
    // Both sources get the code of a file that cannot be opened, so neither endless data nor a
    // missing writer is ever waited on.
    EXPECT_EQ(service_.ipc_resampleImage(u16(source), out, {10, 10}), 2);
    EXPECT_EQ(service_.ipc_decodeImage(u16(source), u16(name), 1 << 20), 2);
    EXPECT_TRUE(service_.ipc_scanQRCode(u16(source)).results.empty());
  }
  EXPECT_EQ(service_.ipc_resampleImage(u16(dir.file("lying.bmp")), out, {10, 10}), 4);
  EXPECT_EQ(service_.ipc_decodeImage(u16(dir.file("lying.bmp")), u16(name), 1 << 20), 4);

  // A code filling most of an 8000 x 8000 buffer is found after the buffer
  // is averaged down to the scan area.
  const bcode::testing::GreyRaster big = bcode::testing::qrOnCanvas("large buffer", 160, 8000, 8000, 400, 400);
  const vantel_rpc::QRScanResultRpc reply = service_.IpcScanQRCode(big.pixels, big.width, big.height);
  ASSERT_EQ(reply.results.size(), 1u);
  EXPECT_EQ(reply.results[0].data, "large buffer");

  // A trillion-pixel target is bounded to the scan area, keeping the shape.
  ASSERT_EQ(service_.ipc_resampleImage(u16(path("t.png")), out, {1000000, 1000000}), 0);
  const platform::imaging::KitImage bounded = load(dir.file("out.rst"));
  EXPECT_LE(static_cast<long long>(bounded.Width()) * bounded.Height(), 1080LL * 1080);
  // The source is 120 x 80, a ratio of 1.5. Cutting the sides to whole pixels shifts the ratio
  // slightly, hence the tolerance.
  EXPECT_NEAR(static_cast<double>(bounded.Width()) / bounded.Height(), 1.5, 0.01);

  // And a plain call still gets its answer.
  EXPECT_EQ(service_.ipc_decodeImage(u16(path("t.png")), u16(name), 1 << 20), 0);
}

TEST(MediaServiceShrink, EachOutputPixelIsTheMeanOfItsBox) {
  // 5 x 3 down to 2 x 1: boxes of columns [0, 2) and [2, 5), all three rows.
  const std::vector<uint8_t> grey = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140};
  // The first box averages 0, 10, 50, 60, 100, 110: 330 / 6 = 55. The second has nine pixels
  // summing to 720, which gives 80. Unequal boxes show that each is divided by its own count.
  EXPECT_EQ(MediaMgr::boxShrink(grey.data(), 5, 3, 2, 1), (std::vector<uint8_t>{55, 80}));
  // With equal sizes each box is one pixel, so the picture comes back unchanged.
  EXPECT_EQ(MediaMgr::boxShrink(grey.data(), 5, 3, 5, 3), grey);
}

}  // namespace

namespace {

TEST(MediaServiceScanSetUp, ProgramFolderDecidesTheNets) {
  // A known folder: AI on the framework's nets beside the program.
  const OVRIN_MODE known = MediaMgr::scanEngineMode("/opt/vantel");
  EXPECT_EQ(known.mode, 1);
  EXPECT_EQ(known.still_image, 1);
  EXPECT_EQ(known.formats, "ANY");
  EXPECT_EQ(known.charset, "UTF-8");
  EXPECT_EQ(known.timing, 1);
  EXPECT_EQ(known.video_result_gate, 0);
  EXPECT_EQ(known.use_ai, 1);
  EXPECT_EQ(known.nn_backend, 1);
  EXPECT_EQ(known.detect_model_path, "/opt/vantel/res2.bin");
  EXPECT_EQ(known.detect_param_path, "");
  EXPECT_EQ(known.sr_model_path, "/opt/vantel/res1.bin");
  EXPECT_EQ(known.sr_param_path, "");

  // An unknown one: no AI, no model paths.
  const OVRIN_MODE unknown = MediaMgr::scanEngineMode("");
  // An empty folder stands for an unknown one. AI and its backend have to go off together with the
  // paths, while settings such as timing keep their values.
  EXPECT_EQ(unknown.use_ai, 0);
  EXPECT_EQ(unknown.nn_backend, 0);
  EXPECT_EQ(unknown.timing, 1);
  EXPECT_TRUE(unknown.detect_model_path.empty());
  EXPECT_TRUE(unknown.sr_model_path.empty());
}

}  // namespace

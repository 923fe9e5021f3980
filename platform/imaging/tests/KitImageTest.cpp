// The imaging kit against Pillow: decoding, the stored bitmap, geometry,
// resampling, saving and oversized pictures.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imaging/ImageType.h"
#include "platform/imaging/KitImage.h"
#include "support/testing/FileBytes.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

namespace {

using platform::imaging::KitImage;
using platform::imaging::RgbImage;

// Runs a Python snippet with the folder as its first argument.
void python(const std::string& script, const std::string& folder) {
  // The assertion returns from this helper only. Called from SetUp, a fatal failure makes gtest
  // skip the test body; called inside a test, the test runs on and then fails over the files that
  // were not made.
  const auto run = vantel::testing::runProcess({"/usr/bin/python3", "-c", script, folder});
  ASSERT_EQ(run.status, 0) << run.err;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  const std::string bytes = vantel::testing::readFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

// A picture with smooth areas and sharp edges, in every format Pillow writes.
const char* kMakePictures = R"(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
h, w = 61, 83
y, x = np.mgrid[0:h, 0:w]
a = np.zeros((h, w, 3), np.uint8)
a[..., 0] = x * 3
a[..., 1] = y * 4
a[..., 2] = ((x // 10 + y // 10) % 2) * 200 + 20
im = Image.fromarray(a)
im.save(d + '/p.png')
im.save(d + '/p.bmp')
im.save(d + '/p.jpg', quality=92)
im.quantize(64).convert('RGB').save(d + '/p.gif')
rgba = Image.fromarray(np.dstack([a, (x % 256).astype(np.uint8)]), 'RGBA')
rgba.save(d + '/alpha.png')
for name in ['p.png', 'p.bmp', 'p.jpg', 'p.gif', 'alpha.png']:
    open(d + '/' + name + '.rgb', 'wb').write(Image.open(d + '/' + name).convert('RGB').tobytes())
)";

// The raw dumps carry no header, so the caller states the size. A wrong size is not noticed here;
// it shows up in the comparison, when the byte counts differ.
RgbImage readRgb(const std::string& path, int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  const std::vector<unsigned char> bytes = fileBytes(path);
  image.rgb.assign(bytes.begin(), bytes.end());
  return image;
}

// Two bytes differ by at most 255, so 256 for unequal byte counts exceeds any tolerance a test
// could sensibly set. The bytes are promoted to int before subtracting, so a negative difference
// does not wrap.
int maxDifference(const RgbImage& a, const RgbImage& b) {
  if (a.rgb.size() != b.rgb.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) worst = std::max(worst, std::abs(a.rgb[i] - b.rgb[i]));
  return worst;
}

// Empty pictures also give 256: this avoids dividing by zero and keeps two failed decodes from
// passing as equal.
double meanDifference(const RgbImage& a, const RgbImage& b) {
  if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 256;
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(a.rgb[i] - b.rgb[i]);
  return sum / static_cast<double>(a.rgb.size());
}

// The function returns a value, so it can use only the non-fatal EXPECT checks. After a failure
// the caller still gets an image, which is why tests assert IsValid or the size before comparing
// pixels.
KitImage decodeFile(const std::string& path, int type) {
  KitImage image;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return image;
  EXPECT_TRUE(image.Decode(file, type)) << path << ": " << image.lastError();
  std::fclose(file);
  return image;
}

// gtest builds a new fixture for each test, so every test gets its own folder with freshly made
// pictures and may add files without disturbing another.
class KitImageFiles : public testing::Test {
 protected:
  void SetUp() override { python(kMakePictures, dir_.path()); }
  std::string path(const std::string& name) const { return dir_.file(name); }
  vantel::testing::TempDir dir_;
};

TEST_F(KitImageFiles, DecodesLikePillow) {
  using namespace platform::imaging;
  struct Case {
    const char* name;
    int type;
    int tolerance;
  };
  // Both sides decode the same saved file, so the losses of JPEG and of the 64-colour GIF palette
  // do not count. The tolerance of 1 leaves room for decoders that round JPEG samples differently.
  // In alpha.png the alpha equals the column, 0 to 82, and Pillow's conversion just drops it, so
  // tolerance 0 also proves that the colours are not blended with a background.
  const Case cases[] = {{"p.png", kTypePng, 0},     {"p.bmp", kTypeBmp, 0},     {"p.jpg", kTypeJpeg, 1},
                        {"p.gif", kTypeUnknown, 0}, {"p.jpg", kTypeUnknown, 1}, {"alpha.png", kTypeUnknown, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KitImage image = decodeFile(path(c.name), c.type);
    ASSERT_TRUE(image.IsValid());
    ASSERT_EQ(image.Width(), 83);
    ASSERT_EQ(image.Height(), 61);
    EXPECT_LE(maxDifference(image.ToRgb(), readRgb(path(std::string(c.name) + ".rgb"), 83, 61)), c.tolerance);
  }
}

TEST_F(KitImageFiles, BitmapIsABottomUpBgrDib) {
  const KitImage image = decodeFile(path("p.png"), platform::imaging::kTypePng);
  ASSERT_TRUE(image.IsValid());
  const uint8_t* dib = image.GetDIB();
  auto le32 = [&](int at) { return dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | dib[at + 3] << 24; };
  EXPECT_EQ(le32(0), 40);
  EXPECT_EQ(le32(4), 83);
  EXPECT_EQ(le32(8), 61);  // positive: bottom-up
  EXPECT_EQ(dib[12] | dib[13] << 8, 1);
  EXPECT_EQ(dib[14] | dib[15] << 8, 24);
  EXPECT_EQ(le32(16), 0);
  // The header is 40 bytes long, so this reads the four bytes after it. They must be zero, and the
  // pixels start behind them at offset 44.
  EXPECT_EQ(le32(40), 0);
  EXPECT_EQ(image.EffWidth(), 252u);  // 83 x 3 = 249, padded to 4
  EXPECT_EQ(image.DibSize(), 44u + 252u * 61u);
  EXPECT_EQ(image.GetBits(), dib + 44);
  // The first stored row is the bottom one, blue first.
  const RgbImage rgb = readRgb(path("p.png.rgb"), 83, 61);
  // Row 60 is the last of 61 in the top-down dump, and starts at byte 60 x 83 x 3 = 14940.
  const size_t bottom = static_cast<size_t>(60) * 83 * 3;
  EXPECT_EQ(image.GetBits()[0], rgb.rgb[bottom + 2]);
  EXPECT_EQ(image.GetBits()[1], rgb.rgb[bottom + 1]);
  EXPECT_EQ(image.GetBits()[2], rgb.rgb[bottom]);
  // Pixel bytes of a row end at 248, so 249 is the first of three padding bytes.
  EXPECT_EQ(image.GetBits()[249], 0);  // padding
}

TEST_F(KitImageFiles, GeometryAgreesWithNumpy) {
  python(R"(
import sys
import numpy as np
from PIL import Image
d = sys.argv[1]
a = np.asarray(Image.open(d + '/p.png').convert('RGB'))
outs = {'crop': a[5:40, 10:70], 'flip': a[::-1], 'mirror': a[:, ::-1], 'left': np.rot90(a, 1), 'right': np.rot90(a, -1)}
for k, v in outs.items():
    open(d + '/' + k + '.rgb', 'wb').write(np.ascontiguousarray(v).tobytes())
)",
         dir_.path());
  struct Case {
    const char* name;
    // A pointer to a member function lets one loop run all four operations. Each one changes the
    // image in place, hence the fresh decode per case.
    bool (KitImage::*operation)();
    int width;
    int height;
  };
  const Case cases[] = {{"flip", &KitImage::Flip, 83, 61},
                        {"mirror", &KitImage::Mirror, 83, 61},
                        {"left", &KitImage::RotateLeft, 61, 83},
                        {"right", &KitImage::RotateRight, 61, 83}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KitImage image = decodeFile(path("p.png"), platform::imaging::kTypePng);
    ASSERT_TRUE((image.*c.operation)());
    ASSERT_EQ(image.Width(), c.width);
    EXPECT_EQ(maxDifference(image.ToRgb(), readRgb(path(std::string(c.name) + ".rgb"), c.width, c.height)), 0);
  }
  KitImage image = decodeFile(path("p.png"), platform::imaging::kTypePng);
  // The arguments are left, top, right and bottom, with right and bottom excluded: columns 10 to
  // 69 and rows 5 to 39 give 60 x 35, the same part as a[5:40, 10:70] in the script.
  ASSERT_TRUE(image.Crop(10, 5, 70, 40));
  EXPECT_EQ(maxDifference(image.ToRgb(), readRgb(path("crop.rgb"), 60, 35)), 0);
}

TEST_F(KitImageFiles, ResamplingAgreesWithPillow) {
  python(R"(
import sys
from PIL import Image
d = sys.argv[1]
import numpy as np
# Smooth: Pillow's box filter takes whole pixels where ours weighs the
# covered part of each, which only differs much at sharp edges.
y, x = np.mgrid[0:61, 0:83]
a = np.dstack([x * 3, y * 4, 128 + 100 * np.sin(x / 9.0) * np.cos(y / 7.0)]).astype(np.uint8)
Image.fromarray(a).save(d + '/smooth.png')
im = Image.open(d + '/smooth.png')
im.resize((30, 20), Image.BOX).save(d + '/small.png')
im.resize((166, 122), Image.BILINEAR).save(d + '/large.png')
)",
         dir_.path());
  // The first size shrinks both axes and the second doubles them, so the averaging and the
  // interpolating branch are both compared with Pillow.
  for (const auto& [name, width, height] : {std::tuple{"small.png", 30, 20}, std::tuple{"large.png", 166, 122}}) {
    SCOPED_TRACE(name);
    KitImage image = decodeFile(path("smooth.png"), platform::imaging::kTypePng);
    ASSERT_TRUE(image.Resample(width, height, 1));
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);
    const KitImage expected = decodeFile(path(name), platform::imaging::kTypePng);
    // The mean is used because the two filters weigh edge pixels differently; a few larger
    // differences are accepted as long as the picture as a whole agrees.
    EXPECT_LE(meanDifference(image.ToRgb(), expected.ToRgb()), 3.0);
  }
  KitImage image = decodeFile(path("p.png"), platform::imaging::kTypePng);
  EXPECT_FALSE(image.Resample(0, 10, 1));
  // 20000 x 20000 is 400 million pixels, against kMaxPixels of 100 million. The width check below
  // shows that a refused resize keeps the old picture.
  EXPECT_FALSE(image.Resample(20000, 20000, 1));  // over the kit's limit
  EXPECT_EQ(image.Width(), 83);
}

TEST_F(KitImageFiles, SavesEveryTypeAndTestsCanMakeItFail) {
  using namespace platform::imaging;
  const KitImage image = decodeFile(path("p.png"), kTypePng);
  for (int type : {kTypeBmp, kTypeJpeg, kTypePng}) {
    SCOPED_TRACE(type);
    const std::string out = path("out." + std::to_string(type));
    ASSERT_TRUE(image.Save(out, type));
    const std::vector<unsigned char> bytes = fileBytes(out);
    // The type is read back from the saved bytes, so a file written in the wrong format fails even
    // if it decodes.
    EXPECT_EQ(detectImageType(bytes.data(), bytes.size()), type);
    KitImage back = decodeFile(out, kTypeUnknown);
    // JPEG is lossy, most at the picture's sharp saturated blue edges.
    EXPECT_LE(meanDifference(back.ToRgb(), image.ToRgb()), type == kTypeJpeg ? 10.0 : 0.0);
  }
  EXPECT_FALSE(image.Save(path("out.gif"), kTypeGif));
  EXPECT_FALSE(image.Save(dir_.file("missing/out.png"), kTypePng));
  // This switch is not tied to an image and stays on until it is turned off, so it must be reset
  // before the test ends. The check between is an EXPECT, which does not return early and so
  // cannot skip the reset.
  failSaving(true);
  EXPECT_FALSE(image.Save(path("again.png"), kTypePng));
  failSaving(false);
  KitImage copy = image;
  failResampling(true);
  EXPECT_FALSE(copy.Resample(10, 10, 1));
  failResampling(false);
  // The same call that failed with the switch on must now work, which shows that the switch caused
  // the failure and was fully undone.
  EXPECT_TRUE(copy.Resample(10, 10, 1));
}

TEST(KitImage, RefusesDamagedAndOversizedPictures) {
  using namespace platform::imaging;
  // A PNG header claiming 20000 x 20000 pixels (400 megapixels).
  vantel::testing::TempDir dir;
  python(R"(
import sys, struct, zlib
d = sys.argv[1]
def chunk(t, b):
    return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 20000, 20000, 8, 2, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b''))
open(d + '/huge.png', 'wb').write(png)
bmp = b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, 20000, 20000, 1, 24, 0, 0, 0, 0, 0, 0)
open(d + '/huge.bmp', 'wb').write(bmp)
)",
         dir.path());
  for (const char* name : {"huge.png", "huge.bmp"}) {
    const std::vector<unsigned char> bytes = fileBytes(dir.file(name));
    KitImage image;
    EXPECT_FALSE(image.DecodeBytes(bytes.data(), bytes.size(), kTypeUnknown)) << name;
    // Neither file holds the pixels it claims, so the wording matters: "too large" shows that the
    // size limit is applied before the check of the data present, which would report a different
    // error.
    EXPECT_NE(image.lastError().find("too large"), std::string::npos) << image.lastError();
    EXPECT_FALSE(image.IsValid());
  }
  // Starts like a JPEG with a JFIF block but breaks off after 15 bytes. It is tried as a JPEG,
  // then as a PNG, and then from offset 6, where the remaining 9 bytes start with no image
  // signature.
  const unsigned char garbage[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 3, 4};
  KitImage image;
  EXPECT_FALSE(image.DecodeBytes(garbage, sizeof garbage, kTypeJpeg));
  EXPECT_FALSE(image.DecodeBytes(garbage, sizeof garbage, kTypePng));
  EXPECT_FALSE(image.DecodeBytes(garbage + 6, 9, kTypeUnknown));
  // After nothing but failed decodes the image must hold no bitmap, and operations on it must
  // return false instead of touching a null buffer.
  EXPECT_EQ(image.GetDIB(), nullptr);
  EXPECT_FALSE(image.Crop(0, 0, 1, 1));
  EXPECT_FALSE(image.Save(dir.file("x.png"), kTypePng));
}

// Headers that claim far more pixels than their files hold: each is refused
// before a buffer of the claimed size is made, while a real picture of a
// compression as high as deflate allows still decodes.
TEST(KitImage, RefusesHeadersThatClaimMorePixelsThanTheFileHolds) {
  using namespace platform::imaging;
  vantel::testing::TempDir dir;
  // 10000 x 10000 is exactly kMaxPixels, which the size limit still accepts, so these headers get
  // as far as the checks on the data. The last 48 bytes cut from the 8 x 8 bitmap are two rows of
  // 24 bytes: 246 bytes are needed and 198 remain.
  python(R"(
import sys, struct, zlib, io
from PIL import Image
d = sys.argv[1]
def chunk(t, b):
    return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 10000, 10000, 8, 6, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b''))
open(d + '/lying.png', 'wb').write(png)
bmp = b'BM' + struct.pack('<IHHI', 54, 0, 0, 54) + struct.pack('<IiiHHIIiiII', 40, 10000, 10000, 1, 24, 0, 0, 0, 0, 0, 0)
open(d + '/lying.bmp', 'wb').write(bmp)
# A real 8x8 bitmap with its last two rows cut off.
b = io.BytesIO(); Image.new('RGB', (8, 8), (9, 99, 199)).save(b, 'BMP')
open(d + '/cut.bmp', 'wb').write(b.getvalue()[:-48])
# A small JPEG whose frame header is made to claim 8000 x 8000, cut after the
# scan header: no scan data at all.
b = io.BytesIO(); Image.new('RGB', (16, 16), (200, 30, 60)).save(b, 'JPEG', quality=90)
j = bytearray(b.getvalue())
sof = j.index(b'\xff\xc0')
j[sof + 5:sof + 9] = struct.pack('>HH', 8000, 8000)
sos = j.index(b'\xff\xda')
open(d + '/noscan.jpg', 'wb').write(bytes(j[:sos + 2 + struct.unpack('>H', j[sos + 2:sos + 4])[0]]))
# A real picture cut half-way through its scan.
a = bytes((x * 7 + y * 13) % 256 for y in range(64) for x in range(64 * 3))
b = io.BytesIO(); Image.frombytes('RGB', (64, 64), a).save(b, 'JPEG', quality=90)
open(d + '/half.jpg', 'wb').write(b.getvalue()[:len(b.getvalue()) // 2])
# The same with its scan cut by an end marker: the rest would read as zeros.
open(d + '/marker.jpg', 'wb').write(b.getvalue()[:len(b.getvalue()) // 2] + b'\xff\xd9')
Image.new('RGB', (2000, 2000)).save(d + '/black.png', compress_level=9)
# A real 1x1 GIF whose logical screen is made to claim 10000 x 10000: the
# picture would be that screen, all background.
b = io.BytesIO(); Image.new('P', (1, 1), 0).save(b, 'GIF')
g = bytearray(b.getvalue())
g[6:10] = struct.pack('<HH', 10000, 10000)
open(d + '/lying.gif', 'wb').write(bytes(g))
# Just inside the bound: a 256 x 256 screen takes any frame.
g[6:10] = struct.pack('<HH', 256, 256)
open(d + '/screen.gif', 'wb').write(bytes(g))
g[6:10] = struct.pack('<HH', 257, 256)
open(d + '/outside.gif', 'wb').write(bytes(g))
Image.new('P', (2000, 2000), 0).save(d + '/black.gif')
)",
         dir.path());
  // The expected texts tell which check refused the file. For the three JPEGs they are libjpeg
  // warnings, after which the library by default fills in the missing pixels and carries on, so
  // the decoder has to treat them as failures. The 257 x 256 screen has 65792 pixels, just over
  // the 65536 that are always taken, and would need 25 bytes of image data at 2731 pixels each.
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"lying.png", "cannot hold a 10000x10000 picture"},
      {"lying.bmp", "ends before its pixels"},
      {"cut.bmp", "ends before its pixels"},
      {"noscan.jpg", "Premature end"},
      {"half.jpg", "Premature end"},
      {"marker.jpg", "premature end of data segment"},
      {"lying.gif", "cannot hold a 10000x10000 picture"},
      {"outside.gif", "cannot hold a 257x256 picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned char> bytes = fileBytes(dir.file(c.name));
    // Guards the test itself: each file must stay tiny compared with the picture it claims or was
    // cut from.
    EXPECT_LT(bytes.size(), 2000u);
    KitImage image;
    EXPECT_FALSE(image.DecodeBytes(bytes.data(), bytes.size(), kTypeUnknown));
    EXPECT_NE(image.lastError().find(c.error), std::string::npos) << image.lastError();
    EXPECT_FALSE(image.IsValid());
  }
  // These must not be refused. By the decoders' bounds, black.png with its 12,000,000 raw bytes
  // needs at least 11627 bytes of image data, and black.gif with 4,000,000 pixels needs 1465. A
  // tighter ratio could turn away such real, highly compressed pictures.
  for (const char* name : {"black.png", "black.gif", "screen.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> bytes = fileBytes(dir.file(name));
    KitImage image;
    ASSERT_TRUE(image.DecodeBytes(bytes.data(), bytes.size(), kTypeUnknown)) << image.lastError();
    // The GIF's only frame is 1 x 1, so a width of 256 shows that the picture takes the size of
    // the logical screen.
    EXPECT_EQ(image.Width(), std::string(name) == "screen.gif" ? 256 : 2000);
  }
}

}  // namespace

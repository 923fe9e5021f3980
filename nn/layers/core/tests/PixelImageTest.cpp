// The pixel bridge against numpy: random images of odd sizes with padded
// strides go through every code of both tables and through the fixed-point
// resize, and each result must equal, byte for byte, the rules evaluated by
// a Python reference written from them (numpy float32 for the coefficient
// steps, integers after). Then the barcode engine's three call patterns on
// a grey QR image made by qrencode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "nn/layers/core/Mat.h"
#include "nn/layers/core/PixelFormat.h"
#include "nn/layers/testing/NumpyReference.h"
#include "nn/layers/testing/DiagnosticCapture.h"
#include "support/testing/RunProcess.h"

namespace vorn {
namespace {


// Runs with the scratch directory as its argument and writes the inputs, the expected outputs and
// cases.txt. Each line there starts with from, to or resize, followed by numbers and two file
// names, in the order the test below extracts them; change both together. A code holds the source
// layout in its low 16 bits and the target layout above them, so code(2, 1) is 65538, and a bare
// layout means no conversion. The generator has a fixed seed, so the images are the same on each
// run.
const char* kReference = R"(
import sys, numpy as np
d = sys.argv[1]
rng = np.random.default_rng(5)
f32 = np.float32
bpp = {1: 3, 2: 3, 3: 1, 4: 4, 5: 4}
def code(s, t): return s | (t << 16)
# (code, source bytes, channel picks; -1 = 255, 'g' = grey weights)
from_rules = {}
for c in (1, 2, 3, 4, 5):
    from_rules[c] = list(range(bpp[c]))
for c, picks in ((code(2, 1), [2, 1, 0]), (code(1, 2), [2, 1, 0]), (code(3, 1), [0, 0, 0]), (code(3, 2), [0, 0, 0]),
                 (code(4, 1), [0, 1, 2]), (code(5, 2), [0, 1, 2]), (code(5, 1), [2, 1, 0]), (code(4, 2), [2, 1, 0]),
                 (code(1, 4), [0, 1, 2, -1]), (code(2, 5), [0, 1, 2, -1]), (code(2, 4), [2, 1, 0, -1]),
                 (code(1, 5), [2, 1, 0, -1]), (code(3, 4), [0, 0, 0, -1]), (code(3, 5), [0, 0, 0, -1]),
                 (code(5, 4), [2, 1, 0, 3]), (code(4, 5), [2, 1, 0, 3])):
    from_rules[c] = picks
grey = {code(1, 3): (77, 150, 29), code(2, 3): (29, 150, 77), code(4, 3): (77, 150, 29), code(5, 3): (29, 150, 77)}
to_rules = {c: list(range(bpp[c])) for c in (1, 2, 3, 4, 5)}
for c, picks in ((code(2, 1), [2, 1, 0]), (code(1, 2), [2, 1, 0]), (code(1, 4), [0, 1, 2, -1]),
                 (code(2, 5), [0, 1, 2, -1]), (code(2, 4), [2, 1, 0, -1]), (code(1, 5), [2, 1, 0, -1]),
                 (code(3, 4), [0, 0, 0, -1]), (code(3, 5), [0, 0, 0, -1]), (code(5, 4), [2, 1, 0, 3]),
                 (code(4, 5), [2, 1, 0, 3])):
    to_rules[c] = picks
lines = []
n = [0]
def save(name, a):
    np.asarray(a).tofile(d + '/' + name)
def image(w, h, b, pad):
    stride = w * b + pad
    raw = rng.integers(0, 256, (h, stride), dtype=np.uint8)
    return raw, stride, raw[:, :w * b].reshape(h, w, b).astype(np.int64)
for c in sorted(set(from_rules) | set(grey)):
    src = c & 0xFFFF
    for (w, h, pad) in ((7, 5, 3), (1, 3, 0), (13, 2, 5)):
        raw, stride, px = image(w, h, bpp[src], pad)
        if c in grey:
            wa, wb, wc = grey[c]
            planes = [((wa * px[..., 0] + wb * px[..., 1] + wc * px[..., 2]) >> 8)]
        else:
            planes = [np.full((h, w), 255) if p < 0 else px[..., p] for p in from_rules[c]]
        n[0] += 1
        save('from%d.img' % n[0], raw)
        save('from%d.exp' % n[0], np.stack(planes).astype(np.float32))
        lines.append('from %d %d %d %d from%d.img from%d.exp' % (c, w, h, stride, n[0], n[0]))
for c, picks in sorted(to_rules.items()):
    channels = max(p for p in picks) + 1
    for (w, h) in ((5, 3), (2, 7)):
        v = rng.uniform(-40, 300, (channels, h, w)).astype(np.float32)
        v.flat[0] = -0.5; v.flat[1] = 12.99; v.flat[2 % v.size] = 255.9
        t = np.clip(np.trunc(v).astype(np.int64), 0, 255)
        out = np.stack([np.full((h, w), 255) if p < 0 else t[p] for p in picks], axis=-1).astype(np.uint8)
        n[0] += 1
        save('to%d.in' % n[0], v)
        save('to%d.exp' % n[0], out)
        lines.append('to %d %d %d %d to%d.in to%d.exp' % (c, w, h, channels, n[0], n[0]))
def coefficients(src, dst):
    scale = src / dst
    offs, ws = [], []
    for i in range(dst):
        fx = f32((i + 0.5) * scale - 0.5)
        sx = int(np.floor(fx))
        fx = f32(fx - f32(sx))
        if sx < 0:
            sx, fx = 0, f32(0)
        if sx >= src - 1:
            sx = src - 2
            pair = (0, 2048)
        else:
            def rnd(v):
                v = float(v)
                r = int(v + 0.5) if v >= 0 else int(v - 0.5)
                return max(-32768, min(32767, r))
            pair = (rnd(f32(f32(1) - fx) * f32(2048)), rnd(fx * f32(2048)))
        offs.append(sx)
        ws.append(pair)
    return offs, ws
def to16(v):
    return ((v + 32768) & 0xFFFF) - 32768
def resize(px, sw, sh, tw, th, b):
    xo, xw = coefficients(sw, tw)
    yo, yw = coefficients(sh, th)
    out = np.zeros((th, tw, b), np.uint8)
    def horizontal(r):
        row = px[r]
        return np.array([[to16((int(row[xo[dx], k]) * xw[dx][0] + int(row[xo[dx] + 1, k]) * xw[dx][1]) >> 4)
                          for k in range(b)] for dx in range(tw)])
    for dy in range(th):
        r0, r1 = horizontal(yo[dy]), horizontal(yo[dy] + 1)
        b0, b1 = yw[dy]
        out[dy] = ((((r0 * b0) >> 16) + ((r1 * b1) >> 16) + 2) >> 2) & 0xFF
    return out
for (b, sw, sh, tw, th, pad) in ((1, 2, 2, 4, 4, 0), (1, 9, 7, 20, 15, 3), (1, 31, 17, 8, 5, 1), (1, 10, 6, 25, 6, 0),
                                 (3, 6, 5, 11, 9, 2), (3, 12, 9, 5, 4, 0), (4, 5, 4, 9, 3, 4), (4, 8, 8, 8, 3, 0),
                                 (1, 3, 2, 1, 1, 0)):
    if (b, sw, sh) == (1, 2, 2):
        raw = np.array([[0, 100], [0, 100]], np.uint8)
        stride = 2
        px = raw.reshape(2, 2, 1).astype(np.int64)
    else:
        raw, stride, px = image(sw, sh, b, pad)
    n[0] += 1
    save('rs%d.img' % n[0], raw)
    save('rs%d.exp' % n[0], resize(px, sw, sh, tw, th, b))
    lines.append('resize %d %d %d %d %d %d rs%d.img rs%d.exp' % (b, sw, sh, stride, tw, th, n[0], n[0]))
open(d + '/cases.txt', 'w').write('\n'.join(lines) + '\n')
)";

// Joins the channels into one tightly packed planar array, the order in which the reference writes
// its stacks. Each plane is located through channel_data instead of being assumed to follow the
// previous one directly. A 7 x 5 image with three channels gives 105 floats.
std::vector<float> planes_of(const Mat& m) {
  std::vector<float> out;
  for (int q = 0; q < m.c; ++q) {
    const float* p = reinterpret_cast<const float*>(m.channel_data(q));
    out.insert(out.end(), p, p + m.w * m.h);
  }
  return out;
}

// Repeats the script's bpp table: 3 bytes for layouts 1 and 2, 1 for layout 3, 4 for layouts 4 and
// 5. It expects a bare layout, so a combined code has to be masked to its low half first.
int bytes_of(int layout) { return layout == 3 ? 1 : (layout <= 2 ? 3 : 4); }

TEST(PixelImage, EveryCodeAndTheResizeMatchTheReference) {
  test::NumpyReference numpy;
  // The script has to finish before the reads below, since it creates the files they open.
  ASSERT_TRUE(numpy.run(kReference));
  // std::string copies the bytes within this statement, so nothing returned by read has to outlive
  // it.
  std::istringstream cases(std::string(reinterpret_cast<const char*>(numpy.read("cases.txt").data()),
                                       numpy.read("cases.txt").size()));
  std::string line;
  int checked = 0;
  while (std::getline(cases, line)) {
    std::istringstream f(line);
    std::string kind;
    f >> kind;
    // Puts the case line, with its code, sizes and file names, into each failure message.
    SCOPED_TRACE(line);
    if (kind == "from") {
      int code, w, h, stride;
      std::string img, exp;
      f >> code >> w >> h >> stride >> img >> exp;
      const std::vector<unsigned char> pixels = numpy.read(img);
      const std::vector<unsigned char> want = numpy.read(exp);
      // The stride counts bytes and includes the row padding: 7 pixels of 3 bytes with 3 bytes of
      // padding give 24.
      const Mat m = Mat::from_pixel_image(pixels.data(), code, w, h, stride, nullptr);
      ASSERT_FALSE(m.is_empty());
      const std::vector<float> got = planes_of(m);
      // The expected file is raw float32, four bytes per value. The sizes must agree before
      // memcmp, which reads want.size() bytes from both buffers.
      ASSERT_EQ(got.size() * 4, want.size());
      EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size()), 0);
      // The derived-stride form agrees on an unpadded copy.
      std::vector<unsigned char> packed;
      // Only the source half decides the input's pixel size: 65538 & 0xFFFF is 2, so 3 bytes.
      const int b = bytes_of(code & 0xFFFF);
      // Takes w * b bytes from each row and steps by the stride, which leaves the padding out.
      for (int y = 0; y < h; ++y)
        packed.insert(packed.end(), pixels.begin() + y * stride, pixels.begin() + y * stride + w * b);
      const Mat n = Mat::from_pixel_image(packed.data(), code, w, h);
      EXPECT_EQ(planes_of(n), got);
    } else if (kind == "to") {
      int code, w, h, channels;
      std::string in, exp;
      f >> code >> w >> h >> channels >> in >> exp;
      const std::vector<unsigned char> values = numpy.read(in);
      const std::vector<unsigned char> want = numpy.read(exp);
      // The input file holds the planes back to back, while the tensor's planes are found through
      // channel_data, so they are copied one at a time. In the 5 x 3 case plane 2 starts at byte 2
      // * 5 * 3 * 4 = 120 of the file.
      Mat m(w, h, channels, 4u, nullptr);
      for (int q = 0; q < channels; ++q)
        std::memcpy(m.channel_data(q), values.data() + static_cast<size_t>(q) * w * h * 4, static_cast<size_t>(w) * h * 4);
      // Filled with a known byte so that a pixel the conversion skips shows up as a difference,
      // unless 0xAA happens to be the expected value.
      std::vector<unsigned char> got(want.size(), 0xAA);
      m.to_pixel_image(got.data(), code);
      // The reference drops the fraction and then clips to 0..255. Its planted values pin that
      // down: -0.5 becomes 0, 12.99 becomes 12 and 255.9 becomes 255, so rounding to nearest would
      // fail.
      EXPECT_EQ(got, want);
    } else if (kind == "resize") {
      int b, sw, sh, stride, tw, th;
      std::string img, exp;
      f >> b >> sw >> sh >> stride >> tw >> th >> img >> exp;
      const std::vector<unsigned char> pixels = numpy.read(img);
      const std::vector<unsigned char> want = numpy.read(exp);
      std::vector<unsigned char> got(want.size(), 0xAA);
      // Exactly one of these three calls runs, as the script lists resize cases with 1, 3 or 4
      // bytes per pixel. The source stride may include padding; the target stride is tight to
      // match the reference output.
      if (b == 1) resize_bilinear_gray(pixels.data(), sw, sh, stride, got.data(), tw, th, tw);
      if (b == 3) resize_bilinear_rgb(pixels.data(), sw, sh, stride, got.data(), tw, th, tw * 3);
      if (b == 4) resize_bilinear_rgba(pixels.data(), sw, sh, stride, got.data(), tw, th, tw * 4);
      EXPECT_EQ(got, want);
      // Through the tensor form too.
      const int layout = b == 1 ? PixelFormat::Gray : (b == 3 ? PixelFormat::Rgb : PixelFormat::Rgba);
      const Mat m = Mat::from_pixel_image_resized(pixels.data(), layout, sw, sh, stride, tw, th, nullptr);
      ASSERT_EQ(m.c, b);
      const std::vector<float> planes = planes_of(m);
      // The expected bytes are interleaved and the tensor is planar. For b = 3 and an 11 x 9
      // target, channel 2 of pixel 4 is want[14] and planes[202].
      for (int k = 0; k < b; ++k)
        for (int i = 0; i < tw * th; ++i) ASSERT_EQ(planes[k * tw * th + i], static_cast<float>(want[i * b + k]));
    }
    ++checked;
  }
  // Guards against a short or empty case list, which would otherwise pass without comparing much.
  // The script writes 75 from, 30 to and 9 resize cases, 114 in all.
  EXPECT_GT(checked, 100);
}

TEST(PixelImage, BadCodesAndShapes) {
  test::DiagnosticCapture capture;
  const unsigned char px[12] = {10, 20, 30, 255, 255, 255, 1, 2, 3, 4, 5, 6};
  // Grey is a weighted sum shifted right by 8, so it truncates: (77 * 10 + 150 * 20 + 29 * 30) >>
  // 8 = 4640 >> 8 = 18. The weights add up to 256, which keeps white at 255.
  EXPECT_EQ(planes_of(Mat::from_pixel_image(px, 0x00030001, 2, 1)), (std::vector<float>{18, 255}));
  // With source layout 2 the outer weights trade places: (29 * 10 + 150 * 20 + 77 * 30) >> 8 =
  // 5600 >> 8 = 21.
  EXPECT_EQ(planes_of(Mat::from_pixel_image(px, 0x00030002, 1, 1)), (std::vector<float>{21}));
  capture.clear();
  // A layout converted to itself is not accepted as a combined code; keeping the layout is spelled
  // as the bare number. The message prints the code in decimal.
  EXPECT_TRUE(Mat::from_pixel_image(px, 0x00010001, 1, 1).is_empty());
  EXPECT_EQ(capture.take_text(), "unimplemented convert type 65537\n");
  capture.clear();
  EXPECT_TRUE(Mat::from_pixel_image(px, 6, 1, 1).is_empty());
  EXPECT_EQ(capture.take_text(), "unknown convert type 6\n");
  capture.clear();
  // With the stride passed in, code 7 yields an empty tensor and no message, unlike code 6 above,
  // where the stride has to be derived from the layout.
  EXPECT_TRUE(Mat::from_pixel_image(px, 7, 1, 1, 3, nullptr).is_empty());
  EXPECT_EQ(capture.take_text(), "");
  // The resized form refuses sources below 2 x 2 and targets below 1 x 1.
  capture.clear();
  // Bilinear sampling reads a pixel and its next neighbour on both axes, so a source one pixel
  // wide has no pair to blend. The second call has a valid 3 x 2 source and fails on its target
  // width of 0.
  EXPECT_TRUE(Mat::from_pixel_image_resized(px, 3, 1, 4, 2, 2).is_empty());
  EXPECT_TRUE(Mat::from_pixel_image_resized(px, 3, 3, 2, 0, 5).is_empty());
  EXPECT_NE(capture.take_text(), "");
  // Same size never resizes, even a 1 x 1 image.
  EXPECT_EQ(planes_of(Mat::from_pixel_image_resized(px, 3, 1, 1, 1, 1)), (std::vector<float>{10}));

  // to_pixel_image: NaN and out-of-range floats clamp; wrong tensors get
  // nothing written.
  Mat m(4, 1, 1, 4u, nullptr);
  // NaN and magnitudes of 3e9 cannot be cast to int with a defined result, so the conversion has
  // to settle them itself: NaN and the negatives become 0, the large value 255.
  const float values[4] = {NAN, 3e9f, -3e9f, -1.f};
  std::memcpy(m.data, values, sizeof values);
  unsigned char out[16];
  std::memset(out, 0xAA, sizeof out);
  m.to_pixel_image(out, 3);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0);
  // Refilled because the successful call above wrote into the buffer; from here on a changed byte
  // means that a refused call wrote something.
  std::memset(out, 0xAA, sizeof out);
  capture.clear();
  m.to_pixel_image(out, 1);  // three channels read from a one-channel tensor
  Mat packed;
  // One channel is enough for code 3, so it is the 16-byte packed element that must be refused
  // here.
  packed.create(4, 1, 1, 16u, 4, nullptr);
  packed.to_pixel_image(out, 3);
  // Two-byte elements: reading four of them as floats would need 16 bytes where the values take 8.
  Mat half(4, 1, 1, 2u, nullptr);
  half.to_pixel_image(out, 3);
  EXPECT_NE(capture.take_text(), "");
  for (unsigned char b : out) EXPECT_EQ(b, 0xAA);
  capture.clear();
  // Unknown codes are ignored without a message in this direction, both as a bare layout and as
  // the target half of a combined code.
  m.to_pixel_image(out, 6);
  m.to_pixel_image(out, 0x00060001);
  EXPECT_EQ(capture.take_text(), "");
}

// The barcode engine's three uses, on a grey QR image made by qrencode.
TEST(PixelImage, BarcodeEngineCallPatterns) {
  test::NumpyReference numpy;
  const std::string pgm = numpy.path("qr.pgm");
  // Needs the qrencode program. It draws 3 pixels per module and a margin of 2 modules.
  const vantel::testing::ProcessResult made =
      vantel::testing::runProcess({"qrencode", "-t", "PNG", "-s", "3", "-m", "2", "-o", numpy.path("qr.png"), "vorn"});
  ASSERT_EQ(made.status, 0) << made.describe();
  // Needs Pillow as well. Halving and adding 40 moves black and white to 40 and 167, so the image
  // is grey instead of using the ends of the range, and the sum still fits a byte. The shape is
  // (rows, columns), hence width is written from index 1.
  ASSERT_TRUE(numpy.run(
      "import sys, numpy as np\n"
      "from PIL import Image\n"
      "d = sys.argv[1]\n"
      "g = np.array(Image.open(d + '/qr.png').convert('L'), np.uint8)\n"
      "g = (g // 2 + 40).astype(np.uint8)\n"
      "g.tofile(d + '/grey.raw')\n"
      "open(d + '/size.txt', 'w').write('%d %d' % (g.shape[1], g.shape[0]))\n"));
  const std::vector<unsigned char> size_text = numpy.read("size.txt");
  // Zero start values make a failed extraction stop at the width check below.
  int w = 0, h = 0;
  std::istringstream(std::string(size_text.begin(), size_text.end())) >> w >> h;
  ASSERT_GT(w, 10);
  const std::vector<unsigned char> grey = numpy.read("grey.raw");
  // The rows are stored without padding, which the calls below rely on when they pass w as the
  // stride.
  ASSERT_EQ(grey.size(), static_cast<size_t>(w) * h);

  // 1. Doubling: code 3 resized to twice the size, written back with code 3.
  const Mat doubled = Mat::from_pixel_image_resized(grey.data(), PixelFormat::Gray, w, h, 2 * w, 2 * h);
  std::vector<unsigned char> bytes(static_cast<size_t>(4) * w * h);
  doubled.to_pixel_image(bytes.data(), PixelFormat::Gray);
  std::vector<unsigned char> direct(bytes.size());
  // The direct resize works on bytes only. The results must be identical because floats hold
  // 0..255 exactly, so the way through the tensor loses nothing.
  resize_bilinear_gray(grey.data(), w, h, w, direct.data(), 2 * w, 2 * h, 2 * w);
  EXPECT_EQ(bytes, direct);

  // 2. Detector input: grey to BGR at another size gives three equal planes
  // of the resized image.
  const Mat detector = Mat::from_pixel_image_resized(grey.data(), 0x00020003, w, h, 64, 48);
  // Checked before the loop, which reads planes 0 to 2.
  ASSERT_EQ(detector.c, 3);
  std::vector<unsigned char> small(64 * 48);
  resize_bilinear_gray(grey.data(), w, h, w, small.data(), 64, 48, 64);
  for (int q = 0; q < 3; ++q)
    for (int i = 0; i < 64 * 48; ++i)
      ASSERT_EQ(reinterpret_cast<const float*>(detector.channel_data(q))[i], static_cast<float>(small[i]));

  // 3. Super-resolution input: grey to RGB with the stride from the layout,
  // and a one-channel result written back with code 3.
  const Mat planes = Mat::from_pixel_image(grey.data(), 0x00010003, w, h, nullptr);
  ASSERT_EQ(planes.c, 3);
  for (int q = 0; q < 3; ++q)
    for (int i = 0; i < w * h; ++i)
      ASSERT_EQ(reinterpret_cast<const float*>(planes.channel_data(q))[i], static_cast<float>(grey[i]));
  // The three planes are equal, so the middle one can stand in for a one-channel result. The clone
  // makes it a tensor of its own before it is written out.
  const Mat one = planes.channels_view(1, 1).clone(nullptr);
  std::vector<unsigned char> back(grey.size());
  one.to_pixel_image(back.data(), PixelFormat::Gray);
  EXPECT_EQ(back, grey);
}

}  // namespace
}  // namespace vorn

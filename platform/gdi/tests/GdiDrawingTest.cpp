// Pens, shapes, regions, clips, blends and gradients of the GDI stand-in,
// checked against numpy computations of the same pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Msimg32Module.h"
#include "platform/module/Module.h"
#include "platform/window/SurfaceReader.h"
#include "support/testing/RunProcess.h"
#include "support/testing/TempDir.h"

using namespace platform::gdi;

namespace {

// A top-down DIB in its own memory DC.
struct Dib {
  // The default fill of 0xFF lets tests tell untouched pixels from drawn ones, whose fourth byte
  // is 0.
  Dib(int w, int h, uint8_t fill = 0xFF) : width(w), height(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    // The negative height asks for top-down rows, so the first byte of `bits` belongs to the top
    // left pixel. At 32 bits a pixel the rows need no padding, which bytes() and at() rely on.
    bi.bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 32, BI_RGB, uint32_t(4 * w * h), 0, 0, 0, 0};
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    std::memset(bits, fill, size_t(w) * h * 4);
    old = SelectObject(dc, bitmap);
  }
  ~Dib() {
    // The previous bitmap goes back in first, so that the DC no longer holds `bitmap` when the two
    // are deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  std::string bytes() const { return std::string(reinterpret_cast<char*>(bits), size_t(width) * height * 4); }
  // Reads the four bytes as one little-endian number: blue is the lowest byte, then green, red and
  // the fourth byte on top. Coordinates are not checked, so they must lie inside the bitmap.
  uint32_t at(int x, int y) const {
    uint32_t v;
    std::memcpy(&v, bits + (size_t(y) * width + x) * 4, 4);
    return v;
  }

  int width, height;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
};

// Runs a numpy script with the files as arguments; "" when it printed "ok".
std::string numpy(const std::string& code, const std::vector<std::string>& files = {}) {
  // With -c, sys.argv[0] is "-c" itself, so the first entry of `files` arrives as sys.argv[1]. The
  // entries are passed on as they are; the region tests send a mask string instead of a path.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", "import sys\nimport numpy as np\n" + code};
  argv.insert(argv.end(), files.begin(), files.end());
  const vantel::testing::ProcessResult result = vantel::testing::runProcess(argv);
  std::string out = result.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  // A script that raises exits with a nonzero status; the description then becomes the failure
  // text of the caller's EXPECT_EQ.
  if (result.status != 0) return result.describe();
  return out == "ok" ? std::string() : out;
}

std::string save(const vantel::testing::TempDir& dir, const std::string& name, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the data is on file before the
  // path reaches a script.
  std::ofstream(dir.file(name), std::ios::binary) << bytes;
  return dir.file(name);
}

// Writes the rectangles as a Python list of tuples, such as "[(2,3,20,30),]"; Python accepts the
// trailing comma.
std::string rectList(const std::vector<RECT>& rects) {
  std::string s = "[";
  for (const RECT& r : rects)
    s += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "),";
  return s + "]";
}

HRGN unionOf(const std::vector<RECT>& rects) {
  // Starting from an empty region makes the first RGN_OR yield just the first rectangle, and an
  // empty list yield an empty region. The caller deletes the result.
  HRGN all = CreateRectRgn(0, 0, 0, 0);
  for (const RECT& r : rects) {
    HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
    CombineRgn(all, all, one, RGN_OR);
    DeleteObject(one);
  }
  return all;
}

// Goes row by row, so pixel (x, y) is character y * w + x, the same order as numpy's ravel().
std::string maskOf(HRGN region, int w, int h) {
  std::string mask;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask += PtInRegion(region, x, y) ? '1' : '0';
  return mask;
}

// Some scripts below spell this size out as 48, in reshape(48, 48, 4) or i % 48, so a change here
// has to be made there too.
constexpr int kGrid = 48;

}  // namespace

// Region arithmetic against numpy's boolean masks of the same rectangles.
TEST(GdiRegions, CombinationsMatchNumpyMasks) {
  // Rectangles overlap within each list as well as between the two: the first two of `a` share x
  // 15 to 20, y 10 to 18. A pixel covered twice must still count once.
  const std::vector<RECT> a = {{2, 3, 20, 30}, {15, 10, 40, 18}, {30, 25, 46, 47}, {5, 40, 12, 44}};
  const std::vector<RECT> b = {{10, 0, 25, 12}, {0, 15, 35, 22}, {33, 20, 48, 30}, {6, 41, 30, 46}};
  HRGN ra = unionOf(a), rb = unionOf(b);
  // Each mode is paired with the numpy expression for the same set. RGN_DIFF keeps what is in `ra`
  // but not in `rb`, and RGN_COPY ignores `rb`.
  const std::pair<int, const char*> modes[] = {
      {RGN_AND, "ma & mb"}, {RGN_OR, "ma | mb"}, {RGN_XOR, "ma ^ mb"}, {RGN_DIFF, "ma & ~mb"}, {RGN_COPY, "ma"}};
  for (const auto& [mode, expression] : modes) {
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    const int type = CombineRgn(out, ra, rb, mode);
    // The type is checked only for failure; whether the right pixels are in the region is left to
    // the mask comparison.
    EXPECT_NE(type, ERROR);
    const std::string code =
        "def mask(rects):\n"
        "    m = np.zeros((" +
        std::to_string(kGrid) + "," + std::to_string(kGrid) +
        "), bool)\n"
        "    for l, t, r, b in rects: m[t:b, l:r] = True\n"
        "    return m\n"
        "ma = mask(" +
        rectList(a) + ")\nmb = mask(" + rectList(b) +
        ")\n"
        "want = ''.join('1' if v else '0' for v in (" +
        expression +
        ").ravel())\n"
        "print('ok' if want == sys.argv[1] else 'differs')\n";
    EXPECT_EQ(numpy(code, {maskOf(out, kGrid, kGrid)}), "") << expression;
    RECT box{};
    GetRgnBox(out, &box);
    DeleteObject(out);
  }
  DeleteObject(ra);
  DeleteObject(rb);
}

// Rounded rectangles take the pixels whose centres lie inside the shape;
// right and bottom are exclusive.
TEST(GdiRegions, RoundRectanglesMatchTheEllipseByPixelCentres) {
  struct Case {
    RECT r;
    // Full width and height of the corner ellipse; the script halves them into radii.
    int w, h;
  };
  // In order: ordinary corners, an ellipse as large as the rectangle, no rounding, an ellipse
  // wider than the rectangle, and a rectangle one pixel wide. In the fourth the width 60 is cut to
  // the rectangle's 29, giving rx = 14.5 and ry = 4.
  const Case cases[] = {{{2, 3, 40, 30}, 10, 16},
                        {{0, 0, 47, 47}, 47, 47},
                        {{5, 5, 25, 15}, 0, 0},
                        {{1, 1, 30, 44}, 60, 8},
                        {{10, 4, 11, 20}, 4, 4}};
  for (const Case& c : cases) {
    HRGN region = CreateRoundRectRgn(c.r.left, c.r.top, c.r.right, c.r.bottom, c.w, c.h);
    // The ellipse test applies only to pixels beyond a corner's centre in both directions; the
    // others need just the rectangle. Adding 0.5 moves from pixel indices to pixel centres, and
    // the 1e-9 keeps centres lying exactly on the curve from being lost to rounding.
    const std::string code = "l, t, r, b, w, h = " + std::to_string(c.r.left) + "," + std::to_string(c.r.top) + "," +
                             std::to_string(c.r.right) + "," + std::to_string(c.r.bottom) + "," + std::to_string(c.w) +
                             "," + std::to_string(c.h) +
                             "\n"
                             "rx, ry = min(max(w, 0), r - l) / 2, min(max(h, 0), b - t) / 2\n"
                             "y, x = np.mgrid[0:" +
                             std::to_string(kGrid) + ", 0:" + std::to_string(kGrid) +
                             "] + 0.5\n"
                             "inside = (x >= l) & (x < r) & (y >= t) & (y < b)\n"
                             "if rx > 0 and ry > 0:\n"
                             "    for cx, cy, sx, sy in ((l + rx, t + ry, -1, -1), (r - rx, t + ry, 1, -1), (l + rx, b "
                             "- ry, -1, 1), (r - rx, b - ry, 1, 1)):\n"
                             "        corner = ((x - cx) * sx > 0) & ((y - cy) * sy > 0)\n"
                             "        inside &= ~corner | (((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1 + 1e-9)\n"
                             "want = ''.join('1' if v else '0' for v in inside.ravel())\n"
                             "print('ok' if want == sys.argv[1] else 'differs at ' + str([(i % 48, i // 48) for i in "
                             "range(len(want)) if want[i] != sys.argv[1][i]][:8]))\n";
    EXPECT_EQ(numpy(code, {maskOf(region, kGrid, kGrid)}), "") << c.w << "x" << c.h;
    DeleteObject(region);
  }
  // With a 0 by 0 ellipse nothing is cut off, so the result must be a plain rectangle and be
  // reported as one.
  HRGN square = CreateRoundRectRgn(0, 0, 10, 10, 0, 0);
  RECT box{};
  EXPECT_EQ(GetRgnBox(square, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 10);
  DeleteObject(square);
}

// Everything drawn is clipped; clips combine, save and restore; GetClipBox
// answers logical coordinates; and every primitive leaves the fourth byte 0.
TEST(GdiClips, DrawingStaysInsideTheClipAndWritesNoAlpha) {
  vantel::testing::TempDir dir("gdi-clip-");
  Dib d(kGrid, kGrid);
  RECT box{};
  // Without a clip the box is the whole bitmap.
  EXPECT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, kGrid);
  // An ellipse of 12 by 12 means a radius of 6, which puts the corner centres at x 10 and 34, y 10
  // and 30. The script below uses those numbers.
  HRGN round = CreateRoundRectRgn(4, 4, 40, 36, 12, 12);
  HRGN hole = CreateRectRgn(10, 10, 20, 20);
  ASSERT_EQ(SelectClipRgn(d.dc, round), COMPLEXREGION);
  // Cuts the hole out of the current clip instead of replacing it, which is why (15, 15) is
  // outside and (22, 22) still inside.
  ASSERT_NE(ExtSelectClipRgn(d.dc, hole, RGN_DIFF), ERROR);
  HRGN read = CreateRectRgn(0, 0, 0, 0);
  // GetClipRgn fills a region that must already exist. It answers 1 when the DC has a clip and 0
  // when it has none, as checked at the end.
  EXPECT_EQ(GetClipRgn(d.dc, read), 1);
  EXPECT_FALSE(PtInRegion(read, 15, 15));
  EXPECT_TRUE(PtInRegion(read, 22, 22));
  const int saved = SaveDC(d.dc);
  // A narrower clip while saved: undone by RestoreDC.
  HRGN strip = CreateRectRgn(0, 0, kGrid, 8);
  // Would leave only the top 8 rows drawable; if RestoreDC failed to bring the old clip back, the
  // fill below would miss everything under them.
  SelectClipRgn(d.dc, strip);
  ASSERT_TRUE(RestoreDC(d.dc, saved));
  // Drawn through a window origin: logical (10, 10) is device (0, 0).
  SetWindowOrgEx(d.dc, 10, 10, nullptr);
  EXPECT_EQ(GetClipBox(d.dc, &box), COMPLEXREGION);
  // The clip itself stays put on the device. Its left edge 4 is reported as 4 + 10 = 14 in logical
  // coordinates.
  EXPECT_EQ(box.left, 14);
  EXPECT_EQ(box.top, 14);
  HBRUSH brush = CreateSolidBrush(RGB(10, 20, 30));
  // Logical 10 to 58 is device 0 to 48, the whole bitmap, so the clip alone decides which pixels
  // change.
  const RECT everything{10, 10, 10 + kGrid, 10 + kGrid};
  EXPECT_EQ(FillRect(d.dc, &everything, brush), 1);
  // Builds the rounded rectangle minus the hole on its own and compares all four bytes. RGB(10,
  // 20, 30) lies in memory as 30, 20, 10, then 0; pixels outside must still be 255 throughout.
  const std::string code =
      "a = np.fromfile(sys.argv[1], np.uint8).reshape(48, 48, 4)\n"
      "y, x = np.mgrid[0:48, 0:48] + 0.5\n"
      "inside = (x >= 4) & (x < 40) & (y >= 4) & (y < 36)\n"
      "for cx, cy, sx, sy in ((10, 10, -1, -1), (34, 10, 1, -1), (10, 30, -1, 1), (34, 30, 1, 1)):\n"
      "    corner = ((x - cx) * sx > 0) & ((y - cy) * sy > 0)\n"
      "    inside &= ~corner | (((x - cx) / 6) ** 2 + ((y - cy) / 6) ** 2 <= 1)\n"
      "inside[10:20, 10:20] = False\n"
      "want = np.full((48, 48, 4), 255, np.uint8)\n"
      "want[inside] = (30, 20, 10, 0)\n"
      "print('ok' if (a == want).all() else 'differs in %d pixels' % (a != want).any(axis=2).sum())\n";
  EXPECT_EQ(numpy(code, {save(dir, "clip.raw", d.bytes())}), "");
  // No clip: the whole surface again.
  SelectClipRgn(d.dc, nullptr);
  EXPECT_EQ(GetClipRgn(d.dc, read), 0);
  for (HGDIOBJ o : {HGDIOBJ(round), HGDIOBJ(hole), HGDIOBJ(read), HGDIOBJ(strip), HGDIOBJ(brush)})
    EXPECT_TRUE(DeleteObject(o));
}

// Each primitive on a surface of 0xFF bytes: the pixels it draws hold its
// colour with a fourth byte of 0; blits copy all four bytes.
TEST(GdiShapes, PrimitivesWriteColourAndLeaveTheFourthByteZero) {
  const COLORREF colour = RGB(0x12, 0x34, 0x56);
  // The same colour as at() reads it, with red in bits 16 to 23. A COLORREF has red in its lowest
  // byte, so the two numbers differ.
  const uint32_t drawn = 0x00123456u;
  struct Case {
    const char* name;
    // The lambdas below capture nothing, which is what lets them convert to a plain function
    // pointer.
    void (*draw)(HDC, COLORREF);
    int minimum;  // pixels drawn at least
  };
  const Case cases[] = {
      {"FillRect",
       [](HDC dc, COLORREF c) {
         HBRUSH b = CreateSolidBrush(c);
         // 8 by 6 pixels, right and bottom excluded, gives the minimum of 48.
         RECT r{2, 2, 10, 8};
         FillRect(dc, &r, b);
         DeleteObject(b);
       },
       48},
      {"Rectangle",
       [](HDC dc, COLORREF c) {
         // PS_INSIDEFRAME keeps the 2 pixel frame within the 19 by 11 box. With the null brush
         // leaving the middle alone that is 19 * 11 - 15 * 7 = 104 pixels, just over the minimum.
         HPEN p = CreatePen(PS_INSIDEFRAME, 2, c);
         HGDIOBJ o = SelectObject(dc, p);
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         Rectangle(dc, 1, 1, 20, 12);
         SelectObject(dc, o);
         DeleteObject(p);
       },
       100},
      {"RoundRect",
       [](HDC dc, COLORREF c) {
         HPEN p = CreatePen(PS_SOLID, 1, c);
         HBRUSH b = CreateSolidBrush(c);
         HGDIOBJ op = SelectObject(dc, p);
         HGDIOBJ ob = SelectObject(dc, b);
         // Pen and brush share the colour, so outline and inside both count: a box of 19 by 15 is
         // 285 pixels before the corners are taken off.
         RoundRect(dc, 1, 1, 20, 16, 8, 8);
         SelectObject(dc, op);
         SelectObject(dc, ob);
         DeleteObject(p);
         DeleteObject(b);
       },
       250},
      {"LineTo",
       [](HDC dc, COLORREF c) {
         HPEN p = CreatePen(PS_SOLID, 3, c);
         HGDIOBJ o = SelectObject(dc, p);
         MoveToEx(dc, 2, 5, nullptr);
         // The line is 26 columns long and about 3 pixels thick, so roughly 78 pixels; the minimum
         // leaves room for the shape of its ends.
         LineTo(dc, 28, 17);
         SelectObject(dc, o);
         DeleteObject(p);
       },
       70},
      {"FillRgn",
       [](HDC dc, COLORREF c) {
         HBRUSH b = CreateSolidBrush(c);
         // An ellipse as large as the rectangle makes a disc of diameter 16, about 201 pixels in
         // area.
         HRGN r = CreateRoundRectRgn(0, 0, 16, 16, 16, 16);
         FillRgn(dc, r, b);
         DeleteObject(r);
         DeleteObject(b);
       },
       180},
      {"ExtTextOutW",
       [](HDC dc, COLORREF c) {
         // ETO_OPAQUE fills the rectangle with the background colour, so the colour is set there
         // and no brush is needed. With no text, exactly 10 * 5 = 50 pixels change.
         SetBkColor(dc, c);
         RECT r{3, 4, 13, 9};
         ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
       },
       50},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh surface, so neither pixels nor selected objects carry over to the
    // next.
    Dib d(32, 24);
    c.draw(d.dc, colour);
    int count = 0;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint32_t p = d.at(x, y);
        // Still the initial fill, so not drawn. A drawn pixel cannot be mistaken for it, as its
        // fourth byte has to be 0.
        if (p == 0xFFFFFFFFu) continue;
        ++count;
        EXPECT_EQ(p, drawn) << c.name << " at " << x << "," << y;
      }
    EXPECT_GE(count, c.minimum) << c.name;
  }
  // A blit keeps the fourth byte it copies.
  Dib src(2, 1, 0), dst(2, 1, 0xFF);
  // The fourth byte of the first pixel, which at() reads as 0x80000000. The target starts as 0xFF
  // bytes, so the zeros expected below show that the copy reached every byte.
  src.bits[3] = 0x80;
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), 0x80000000u);
  EXPECT_EQ(dst.at(1, 0), 0u);
}

// Pen styles along a horizontal line: solid, 18-on-6-off dashes, 3-on-3-off
// dots, a null pen, and a wide pen as a band of its width; the end point is
// left out.
TEST(GdiShapes, PenStylesAndWidthsAlongALine) {
  struct Case {
    int style, width;
    const char* row;  // the 48 pixels of row 5: '#' drawn
    int rows;         // rows drawn (4..6 for width 3)
  };
  // The line runs from x 0 to 47 and leaves out its end point, hence 47 marks and a dot. Both
  // strings must outlive `cases`, which keeps pointers into them.
  const std::string solid = std::string(47, '#') + ".";
  const std::string wide(48, '#');  // the last square reaches one pixel past the end
  // The last case shows that a dash pattern holds for width 1 only: at width 2 the row has no gaps
  // and the pen covers two rows.
  const Case cases[] = {
      {PS_SOLID, 1, solid.c_str(), 1},
      {PS_DASH, 1, "##################......##################......", 1},
      {PS_DOT, 1, "###...###...###...###...###...###...###...###...", 1},
      {PS_NULL, 1, "................................................", 0},
      {PS_INSIDEFRAME, 3, wide.c_str(), 3},
      {PS_DASH, 2, solid.c_str(), 2},
  };
  for (const Case& c : cases) {
    Dib d(48, 12);
    HPEN pen = CreatePen(c.style, c.width, RGB(0, 0, 0));
    ASSERT_NE(pen, nullptr);
    LOGPEN described{};
    ASSERT_EQ(GetObjectW(pen, sizeof described, &described), int(sizeof described));
    // A LOGPEN stores the width in a POINT, of which x is the part that counts.
    EXPECT_EQ(described.lopnWidth.x, c.width);
    HGDIOBJ old = SelectObject(d.dc, pen);
    MoveToEx(d.dc, 0, 5, nullptr);
    LineTo(d.dc, 47, 5);
    // MoveToEx hands back the position it replaces. It must be 47: LineTo moves to the end point
    // even though it does not draw it, and a null pen moves too.
    POINT at{};
    MoveToEx(d.dc, 0, 0, &at);
    EXPECT_EQ(at.x, 47);
    std::string row;
    // Black with a fourth byte of 0 reads as 0, while untouched pixels read as 0xFFFFFFFF.
    for (int x = 0; x < 48; ++x) row += d.at(x, 5) == 0 ? '#' : '.';
    EXPECT_EQ(row, c.row) << c.style << "/" << c.width;
    int rows = 0;
    // Column 2 lies within the first dash and the first dot (x 0 to 2), so one column serves to
    // count the rows for every style.
    for (int y = 0; y < 12; ++y) rows += d.at(2, y) == 0;
    EXPECT_EQ(rows, c.rows) << c.style << "/" << c.width;
    SelectObject(d.dc, old);
    DeleteObject(pen);
  }
  EXPECT_EQ(CreatePen(3, 1, 0), nullptr);
}

// AlphaBlend against the documented formula in numpy, stretched, with a
// constant alpha and per-pixel alpha, into a bitmap and a window's surface.
TEST(GdiBlends, AlphaBlendMatchesTheFormula) {
  vantel::testing::TempDir dir("gdi-blend-");
  ::setenv("VANTEL_RUNTIME_DIR", dir.file("rt").c_str(), 1);
  Dib src(16, 12, 0), dst(24, 20, 0);
  // A fixed seed gives the same bytes on each run, so a failure can be repeated. The generator
  // returns bits 16 to 23 because the low bits of such a sequence repeat after few steps.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, uint8_t(seed >> 16); };
  for (int i = 0; i < 16 * 12; ++i) {
    // Alpha is drawn before the colours because they are scaled by it: alpha 128 and a raw 200
    // give 200 * 128 / 255 = 100. Per-pixel blending expects colours that are already multiplied
    // like this.
    const uint8_t a = next();
    for (int c = 0; c < 3; ++c) src.bits[i * 4 + c] = uint8_t(next() * a / 255);  // premultiplied
    src.bits[i * 4 + 3] = a;
  }
  for (int i = 0; i < 24 * 20 * 4; ++i) dst.bits[i] = next();
  // Taken before the first blend, since the script replays all the cases from this state.
  const std::string before = save(dir, "before.raw", dst.bytes());
  save(dir, "src.raw", src.bytes());
  struct Case {
    // Target rectangle, source rectangle, constant alpha `k`, and whether the source's own alpha
    // takes part.
    int x, y, w, h, sx, sy, sw, sh, k, perPixel;
  };
  // These cover a plain blend, a constant alpha on top of per-pixel alpha, stretching to the full
  // target, part of the source with constant alpha alone, and a target that leaves the bitmap on
  // the left (x = -3) and at the bottom (14 + 10 > 20).
  const Case cases[] = {{2, 3, 16, 12, 0, 0, 16, 12, 255, 1},
                        {4, 1, 16, 12, 0, 0, 16, 12, 128, 1},
                        {0, 0, 24, 20, 0, 0, 16, 12, 77, 1},
                        {5, 5, 8, 6, 4, 3, 8, 6, 200, 0},
                        {-3, 14, 10, 10, 0, 0, 16, 12, 255, 1}};
  std::string python =
      "src = np.fromfile(sys.argv[1], np.uint8).reshape(12, 16, 4).astype(np.int64)\n"
      "dst = np.fromfile(sys.argv[2], np.uint8).reshape(20, 24, 4).astype(np.int64)\n"
      "got = np.fromfile(sys.argv[3], np.uint8).reshape(20, 24, 4)\n"
      "for x, y, w, h, sx, sy, sw, sh, k, pp in [";
  for (const Case& c : cases) {
    // Blends pile up on the same bitmap, so each case starts from the result of the one before.
    // The script's list is built in this loop and so keeps the same order.
    ASSERT_TRUE(GdiAlphaBlend(dst.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh,
                              {AC_SRC_OVER, 0, uint8_t(c.k), uint8_t(c.perPixel ? AC_SRC_ALPHA : 0)}));
    python += "(" + std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.w) + "," +
              std::to_string(c.h) + "," + std::to_string(c.sx) + "," + std::to_string(c.sy) + "," +
              std::to_string(c.sw) + "," + std::to_string(c.sh) + "," + std::to_string(c.k) + "," +
              std::to_string(c.perPixel) + "),";
  }
  // Source pixels are picked by rounding down: stretching 12 rows to 20, row 19 reads 19 * 12 //
  // 20 = 11. The index counts from the unclipped corner, so cutting off the left side does not
  // shift the picture. Adding 127 before dividing by 255 rounds to nearest, and `a` is the source
  // alpha after scaling by `k`.
  python +=
      "]:\n"
      "    for j in range(h):\n"
      "        for i in range(w):\n"
      "            if not (0 <= x + i < 24 and 0 <= y + j < 20): continue\n"
      "            s = src[sy + j * sh // h, sx + i * sw // w]\n"
      "            sc = (s * k + 127) // 255\n"
      "            a = sc[3] if pp else k\n"
      "            d = dst[y + j, x + i]\n"
      "            dst[y + j, x + i] = np.minimum(255, sc + (d * (255 - a) + 127) // 255)\n"
      "print('ok' if (dst == got).all() else 'differs in %d bytes' % (dst != got).sum())\n";
  EXPECT_EQ(numpy(python, {dir.file("src.raw"), before, save(dir, "after.raw", dst.bytes())}), "");

  // Onto a window's DC: the same blend lands on its surface.
  const auto window = platform::window::createWindow(24, 20);
  HDC windowDc = GetDC(window);
  ASSERT_NE(windowDc, nullptr);
  // Gives the window the bitmap's present pixels, so the two identical blends that follow start
  // from equal ground and must end equal.
  ASSERT_TRUE(BitBlt(windowDc, 0, 0, 24, 20, dst.dc, 0, 0, SRCCOPY));
  ASSERT_TRUE(GdiAlphaBlend(windowDc, 2, 3, 16, 12, src.dc, 0, 0, 16, 12, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
  ASSERT_TRUE(GdiAlphaBlend(dst.dc, 2, 3, 16, 12, src.dc, 0, 0, 16, 12, {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}));
  auto snap = platform::window::readSurface(window);
  ASSERT_TRUE(snap);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(snap->at(x, y), dst.at(x, y)) << x << "," << y;
  ReleaseDC(window, windowDc);
  platform::window::destroyWindow(window);
}

// Gradients: each channel, alpha included, runs linearly from the first
// vertex to the second (within 1 of numpy's linear ramp); both directions.
TEST(GdiBlends, GradientFillRunsLinearlyBetweenTheVertices) {
  vantel::testing::TempDir dir("gdi-gradient-");
  for (uint32_t mode : {GRADIENT_FILL_RECT_V, GRADIENT_FILL_RECT_H}) {
    Dib d(40, 30, 0x55);
    // Position, then red, green, blue and alpha as 16-bit values whose high byte is the 8-bit
    // channel: 0x1200 is 0x12. The script lists the same bytes in memory order, blue first.
    TRIVERTEX v[2] = {{3, 2, 0x1200, 0xFF00, 0x0000, 0x4000}, {37, 27, 0xF000, 0x0800, 0x8000, 0xFF00}};
    // Indices into `v`: the upper left vertex, then the lower right one.
    GRADIENT_RECT r{0, 1};
    ASSERT_TRUE(GradientFill(d.dc, v, 2, &r, 1, mode));
    // The ramp has 27 - 2 = 25 rows or 37 - 3 = 34 columns. Dividing by n - 1 makes the last of
    // them reach the second vertex's colour. Pixels around the rectangle are expected to keep
    // 0x55.
    const std::string code =
        "a = np.fromfile(sys.argv[1], np.uint8).reshape(30, 40, 4).astype(int)\n"
        "vertical = " +
        std::string(mode == GRADIENT_FILL_RECT_V ? "True" : "False") +
        "\n"
        "n = 25 if vertical else 34\n"
        "c0 = np.array([0x00, 0xFF, 0x12, 0x40]); c1 = np.array([0x80, 0x08, 0xF0, 0xFF])\n"
        "ramp = c0[None, :] + (c1 - c0)[None, :] * np.arange(n)[:, None] / (n - 1)\n"
        "want = np.full((30, 40, 4), 0x55)\n"
        "if vertical: want[2:27, 3:37] = ramp[:, None, :]\n"
        "else: want[2:27, 3:37] = ramp[None, :, :]\n"
        "print('ok' if np.abs(a - want).max() <= 1 else 'off by %d' % np.abs(a - want).max())\n";
    EXPECT_EQ(numpy(code, {save(dir, "g.raw", d.bytes())}), "") << mode;
  }
  Dib d(4, 4);
  TRIVERTEX v[2] = {};
  // Index 2 is past the end of two vertices, so the call has to fail.
  GRADIENT_RECT bad{0, 2};
  EXPECT_FALSE(GradientFill(d.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

// "msimg32.dll" offers both functions by name, and a test can hide either.
TEST(GdiBlends, Msimg32ExportsBlendAndGradient) {
  auto module = platform::module::LoadLibrary("msimg32.dll");
  ASSERT_NE(module, nullptr);
  // Compares addresses, so the lookup must lead to the very functions the other tests call
  // directly.
  EXPECT_EQ(platform::module::GetProcAddress(module, "AlphaBlend"), reinterpret_cast<void*>(&GdiAlphaBlend));
  EXPECT_EQ(platform::module::GetProcAddress(module, "GradientFill"), reinterpret_cast<void*>(&GradientFill));
  platform::module::hideExportForTesting("msimg32.dll", "GradientFill");
  EXPECT_EQ(platform::module::GetProcAddress(module, "GradientFill"), nullptr);
  // Undoes the hiding, so that later tests in this process find the export again.
  platform::module::resetOverridesForTesting();
  platform::module::FreeLibrary(module);
}

// SaveDC keeps colours, modes, origins and the current position.
TEST(GdiState, SaveAndRestoreKeepColoursModesAndOrigins) {
  Dib d(4, 4);
  EXPECT_EQ(GetBkMode(d.dc), OPAQUE);
  EXPECT_EQ(GetBkColor(d.dc), RGB(255, 255, 255));
  EXPECT_EQ(GetTextColor(d.dc), RGB(0, 0, 0));
  const int saved = SaveDC(d.dc);
  // Each setter answers the value it replaces, which here confirms the defaults a second time.
  EXPECT_EQ(SetBkMode(d.dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkColor(d.dc, RGB(1, 2, 3)), RGB(255, 255, 255));
  SetTextColor(d.dc, RGB(4, 5, 6));
  SetViewportOrgEx(d.dc, 7, 8, nullptr);
  SetWindowOrgEx(d.dc, 1, 1, nullptr);
  MoveToEx(d.dc, 3, 3, nullptr);
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  // The pen is left selected on purpose of the check below: RestoreDC has to put BLACK_PEN back,
  // after which this pen is free to be deleted.
  SelectObject(d.dc, pen);
  ASSERT_TRUE(RestoreDC(d.dc, saved));
  POINT p{};
  GetViewportOrgEx(d.dc, &p);
  EXPECT_EQ(p.x, 0);
  GetWindowOrgEx(d.dc, &p);
  EXPECT_EQ(p.x, 0);
  // Moves to read the position: `p` receives the one before the call, which must be the saved 0
  // and not the 3 set above.
  MoveToEx(d.dc, 0, 0, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(GetBkMode(d.dc), OPAQUE);
  EXPECT_EQ(GetBkColor(d.dc), RGB(255, 255, 255));
  EXPECT_EQ(GetTextColor(d.dc), RGB(0, 0, 0));
  EXPECT_EQ(GetCurrentObject(d.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(pen));
  // 3 is neither TRANSPARENT nor OPAQUE, so the call answers 0 for failure in place of a previous
  // mode.
  EXPECT_EQ(SetBkMode(d.dc, 3), 0);
}

// GDI with class windows: paint DCs over the update region, window regions,
// layered windows, and what the window manager's painting needs of DCs
// (compatible and bottom-up bitmaps, saved states, origins, pens, rectangles,
// copies from a window).
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowPaint.h"
#include "platform/runtime/testing/TempRuntimeDir.h"
#include "platform/window/Injection.h"
#include "platform/window/SurfaceReader.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowPainting.h"
#include "platform/window/testing/RecordingWindow.h"

using namespace platform::gdi;
namespace pw = platform::window;
using platform::window::testing::RecordingWindows;

namespace {

// Gives each test an empty message recorder, a registered window class and its own runtime
// directory, and destroys the windows it made. Members are destroyed after TearDown, so the
// directory outlives the windows.
class WindowPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingWindows::instance().reset();
    RecordingWindows::registerClass();
  }
  void TearDown() override {
    for (pw::HWND w : made_)
      if (pw::IsWindow(w)) pw::DestroyWindow(w);
  }
  // The window is a visible popup at (30, 40), noted in made_ so that TearDown destroys it even
  // when an assertion ends the test early.
  pw::HWND make(int width, int height, pw::DWORD exStyle = 0) {
    const pw::HWND w = pw::CreateWindowExW(exStyle, u"Recording", nullptr, pw::WS_POPUP | pw::WS_VISIBLE, 30, 40, width,
                                           height, 0, nullptr, nullptr, nullptr);
    made_.push_back(w);
    return w;
  }
  struct Dib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    uint32_t* bits = nullptr;
  };
  // A DIB section filled with one value; positive heights are bottom-up.
  static Dib dib(int width, int height, uint32_t value) {
    Dib d;
    d.dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The image size may be 0 for BI_RGB. The height goes in with its sign, so the caller chooses
    // the row order, and only the fill below takes its absolute value.
    info.bmiHeader = BITMAPINFOHEADER{40, width, height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    d.bitmap = CreateDIBSection(d.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    d.bits = static_cast<uint32_t*>(bits);
    std::fill_n(d.bits, static_cast<size_t>(width) * std::abs(height), value);
    SelectObject(d.dc, d.bitmap);
    return d;
  }
  static void drop(Dib& d) {
    DeleteDC(d.dc);
    DeleteObject(d.bitmap);
  }

  platform::runtime::testing::TempRuntimeDir runtimeDir_;
  std::vector<pw::HWND> made_;
};

TEST_F(WindowPaint, BeginPaintTakesTheUpdateRegionAndErasesWhenAsked) {
  const pw::HWND w = make(100, 80);
  // Finishes the work left from creating the window. A whole-window update region still pending
  // would make the first paint rectangle larger than the expected one.
  ASSERT_TRUE(pw::pumpUntilIdle());
  struct Case {
    std::vector<RECT> invalid;
    bool erase;
    RECT paint;
    bool erased;  // WM_ERASEBKGND was sent
  };
  // rcPaint is the bounding box of the invalid rectangles: the second case spans left 10, top
  // min(10, 5) = 5, right 60 and bottom max(20, 15) = 20. The third invalidates nothing and still
  // gets a DC, with an empty rectangle; it relies on the paints before it having validated the
  // window.
  const std::vector<Case> cases = {
      {{RECT{10, 10, 20, 20}}, false, RECT{10, 10, 20, 20}, false},
      {{RECT{10, 10, 20, 20}, RECT{50, 5, 60, 15}}, true, RECT{10, 5, 60, 20}, true},
      {{}, false, RECT{0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    for (const RECT& r : c.invalid) pw::InvalidateRect(w, &r, c.erase);
    // Cleared after the invalidation, so the count below covers only what BeginPaint itself sends.
    RecordingWindows::instance().clear();
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(w, &paint);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(paint.hdc, dc);
    EXPECT_EQ(paint.rcPaint.left, c.paint.left);
    EXPECT_EQ(paint.rcPaint.top, c.paint.top);
    EXPECT_EQ(paint.rcPaint.right, c.paint.right);
    EXPECT_EQ(paint.rcPaint.bottom, c.paint.bottom);
    // DefWindowProcW leaves the erase undone: fErase says so.
    EXPECT_EQ(paint.fErase, c.erased);
    EXPECT_EQ(RecordingWindows::instance().messagesOf(w).size(), c.erased ? 1u : 0u);
    EXPECT_FALSE(pw::GetUpdateRect(w, nullptr, false));  // validated
    EXPECT_TRUE(EndPaint(w, &paint));
  }
  PAINTSTRUCT paint;
  EXPECT_EQ(BeginPaint(12345, &paint), nullptr);
}

TEST_F(WindowPaint, AWindowRegionClipsWhatTheSurfaceShows) {
  const pw::HWND w = make(60, 40);
  Dib full = dib(60, 40, 0xFF336699);
  HDC dc = GetDC(w);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 60, 40, full.dc, 0, 0, SRCCOPY));
  // Right and bottom are exclusive, so the region covers x 10 to 29 and y 5 to 24. That is why
  // (30, 10) is blank below and (29, 24) is the last pixel shown.
  HRGN region = CreateRectRgn(10, 5, 30, 25);
  // Applies to pixels already on the surface too: the blit above had filled (5, 10), which now
  // reads 0.
  ASSERT_NE(SetWindowRgn(w, region, true), 0);
  EXPECT_FALSE(DeleteObject(region));  // the window owns it now
  auto shown = pw::readSurface(w);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->at(15, 10), 0xFF336699u);
  EXPECT_EQ(shown->at(5, 10), 0u);  // outside: transparent black
  EXPECT_EQ(shown->at(30, 10), 0u);
  // Later drawing stays inside the region.
  Dib other = dib(60, 40, 0xFF00FF00);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 60, 40, other.dc, 0, 0, SRCCOPY));
  shown = pw::readSurface(w);
  EXPECT_EQ(shown->at(29, 24), 0xFF00FF00u);
  EXPECT_EQ(shown->at(0, 0), 0u);
  EXPECT_EQ(shown->at(59, 39), 0u);
  ASSERT_TRUE(pw::windowRegion(w));
  EXPECT_EQ(pw::windowRegion(w)->size(), 1u);
  EXPECT_NE(SetWindowRgn(w, nullptr, true), 0);
  EXPECT_FALSE(pw::windowRegion(w));
  ASSERT_TRUE(BitBlt(dc, 0, 0, 60, 40, other.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(pw::readSurface(w)->at(0, 0), 0xFF00FF00u);
  ReleaseDC(w, dc);
  drop(full);
  drop(other);
}

TEST_F(WindowPaint, UpdateLayeredWindowWritesThePixelsWithTheirAlphaAndKeepsTheBlend) {
  const pw::HWND plain = make(20, 20);
  const pw::HWND layered = make(20, 20, pw::WS_EX_LAYERED);
  Dib source = dib(50, 40, 0x80102030);  // bottom-up, as the window manager makes them
  source.bits[0] = 0x7F000001;           // the bottom-left pixel of a bottom-up DIB
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const POINT position{200, 300};
  const pw::SIZE size{40, 30};
  // 40 by 30 pixels from (5, 5) take top-down rows 5 to 34, so the odd pixel in row 39 stays out
  // of this update and (0, 0) shows the fill value.
  const POINT from{5, 5};
  // Refused because this window was made without WS_EX_LAYERED; the same arguments succeed on the
  // layered one.
  EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, &position, &size, source.dc, &from, 0, &blend, ULW_ALPHA));
  ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, &position, &size, source.dc, &from, 0, &blend, ULW_ALPHA));
  RECT r{};
  pw::GetWindowRect(layered, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.bottom, 330);
  auto shown = pw::readSurface(layered);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 40u);
  EXPECT_EQ(shown->at(0, 0), 0x80102030u);
  auto state = pw::layeredState(layered);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->updates, 1);
  EXPECT_EQ(state->updateFlags, ULW_ALPHA);
  EXPECT_EQ(state->alphaFormat, AC_SRC_ALPHA);
  EXPECT_EQ(state->sourceConstantAlpha, 255);
  // The whole bitmap from (0, 0): its last row is the bottom-up DIB's first.
  const pw::SIZE whole{50, 40};
  ASSERT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &whole, source.dc, nullptr, 0, &blend, ULW_ALPHA));
  shown = pw::readSurface(layered);
  EXPECT_EQ(shown->at(0, 39), 0x7F000001u);
  EXPECT_EQ(shown->at(0, 0), 0x80102030u);
  // A source smaller than the size is refused.
  const pw::SIZE big{60, 40};
  EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, &big, source.dc, nullptr, 0, &blend, ULW_ALPHA));
  drop(source);
}

TEST_F(WindowPaint, DcStatesOriginsAndCopiesFromAWindow) {
  const pw::HWND w = make(30, 20);
  Dib green = dib(30, 20, 0xFF00FF00);
  HDC window = GetDC(w);
  BitBlt(window, 0, 0, 30, 20, green.dc, 0, 0, SRCCOPY);
  // A compatible bitmap: black, 32 bits, no bits pointer for its user.
  HDC memory = CreateCompatibleDC(window);
  HBITMAP compatible = CreateCompatibleBitmap(window, 30, 20);
  ASSERT_NE(compatible, nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(window, 0, 20), nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(compatible, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 30);
  EXPECT_EQ(info.bmBitsPixel, 32);
  EXPECT_EQ(info.bmBits, nullptr);
  DIBSECTION section{};
  EXPECT_EQ(GetObjectW(green.bitmap, sizeof section, &section), static_cast<int>(sizeof section));
  EXPECT_EQ(section.dsBm.bmBits, green.bits);
  EXPECT_EQ(section.dsBmih.biHeight, 20);  // as made: bottom-up
  HGDIOBJ replaced = SelectObject(memory, compatible);
  EXPECT_EQ(replaced, nullptr);
  EXPECT_EQ(GetCurrentObject(memory, OBJ_BITMAP), compatible);
  // From the window into memory, through a window origin.
  const int depth = SaveDC(memory);
  EXPECT_EQ(depth, 1);
  // Device position is logical minus origin: 0 - (-10) = 10 and 0 - (-5) = 5. The rectangle from
  // (-10, -5) to (20, 15) therefore spans device (0, 0) to (30, 20).
  ASSERT_TRUE(SetWindowOrgEx(memory, -10, -5, nullptr));
  ASSERT_TRUE(BitBlt(memory, 0, 0, 5, 5, window, 0, 0, SRCCOPY));  // lands at device (10, 5)
  HPEN red = CreatePen(PS_SOLID, 1, RGB(220, 0, 0));
  SelectObject(memory, red);
  // The null brush leaves the inside alone, so the copied green block survives the rectangle.
  SelectObject(memory, GetStockObject(NULL_BRUSH));
  ASSERT_TRUE(Rectangle(memory, -10, -5, 20, 15));  // the whole bitmap, framed
  // Pops the only saved state, which is why the second restore fails. The red pen is deselected by
  // this, and only then can it be deleted.
  ASSERT_TRUE(RestoreDC(memory, -1));
  POINT origin{1, 1};
  GetWindowOrgEx(memory, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(GetCurrentObject(memory, OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_FALSE(RestoreDC(memory, -1));
  EXPECT_TRUE(DeleteObject(red));  // no longer selected
  // Top-down, so a pixel is found at y * 30 + x. The compatible bitmap gives its user no pointer,
  // so its pixels are read through this copy.
  Dib check = dib(30, -20, 0);
  BitBlt(check.dc, 0, 0, 30, 20, memory, 0, 0, SRCCOPY);
  // The red frame is RGB(220, 0, 0), stored as 0x00DC0000 since 220 is 0xDC. The 5 by 5 copy at
  // (10, 5) ends at (14, 9), so (15, 6) is just outside it and stays black.
  struct Pixel {
    int x, y;
    uint32_t value;
  };
  // Drawing writes B, G, R and a fourth byte of 0; blits copy all four.
  for (const Pixel p : {Pixel{0, 0, 0x00DC0000}, Pixel{29, 19, 0x00DC0000}, Pixel{15, 10, 0}, Pixel{10, 5, 0xFF00FF00},
                        Pixel{11, 6, 0xFF00FF00}, Pixel{14, 9, 0xFF00FF00}, Pixel{15, 6, 0}})
    EXPECT_EQ(check.bits[p.y * 30 + p.x], p.value) << p.x << "," << p.y;
  // The stock GUI font.
  LOGFONTW font{};
  ASSERT_EQ(GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font), static_cast<int>(sizeof font));
  // A negative height gives the em size in pixels, here 12, rather than the cell height.
  EXPECT_EQ(font.lfHeight, -12);
  EXPECT_EQ(std::u16string(font.lfFaceName), u"DejaVu Sans");
  EXPECT_TRUE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));  // stock objects stay
  EXPECT_NE(GetStockObject(DEFAULT_GUI_FONT), nullptr);
  SelectObject(memory, replaced);
  DeleteObject(compatible);
  DeleteDC(memory);
  ReleaseDC(w, window);
  drop(green);
  drop(check);
}

}  // namespace

/*
 * Drives the window functions through real windows and checks them by reading back what they
 * leave: the surface snapshot with its size, stride, pixels and frame counter, and the client and
 * desktop rectangles. The fixture gives each test a runtime directory of its own before the test
 * creates a window. The picture tests fill a buffer with gradient, present it and compare the
 * snapshot byte for byte, once from a forked child. Calls on destroyed ids, bad sizes and null
 * pointers are expected to return false, except that createWindow throws.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <set>
#include <tuple>
#include <vector>

#include "platform/window/SurfaceReader.h"
#include "platform/window/Window.h"
#include "support/testing/TempDir.h"

namespace pw = platform::window;

namespace {

class WindowTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so dir_ exists before SetUp runs and differs between
  // tests. The final 1 overwrites the value that the previous test left in the environment.
  void SetUp() override { ::setenv("VANTEL_RUNTIME_DIR", (dir_.path() + "/rt").c_str(), 1); }
  vantel::testing::TempDir dir_;
};

// Four bytes per pixel, rows tightly packed. Pixel (3, 2) becomes 3, 2, 5, 255. In the sizes used
// here x and y stay below 256, so no two pixels of a picture are alike and a shifted row, a
// swapped axis or a swapped channel shows up in a comparison.
std::vector<uint8_t> gradient(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<uint8_t>(x);
      q[1] = static_cast<uint8_t>(y);
      q[2] = static_cast<uint8_t>(x + y);
      q[3] = 255;
    }
  return p;
}

}  // namespace

TEST_F(WindowTest, NewWindowIsBlackWithItsClientRect) {
  const pw::WindowId id = pw::createWindow(64, 48, "cls", "title");
  EXPECT_NE(id, 0u);
  EXPECT_TRUE(pw::IsWindow(id));
  pw::Rect rc;
  ASSERT_TRUE(pw::GetClientRect(id, &rc));
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 64);
  EXPECT_EQ(rc.bottom, 48);
  auto snap = pw::readSurface(id);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->width, 64u);
  EXPECT_EQ(snap->height, 48u);
  // 64 pixels of 4 bytes, with no padding at the end of a row.
  EXPECT_EQ(snap->stride, 256u);
  // Creating a window does not count as a frame; the first present makes it 1.
  EXPECT_EQ(snap->frameCounter, 0u);
  // All four bytes are zero, the fourth included. ASSERT stops at the first wrong byte instead of
  // reporting up to 12288 of them.
  for (uint8_t b : snap->pixels) ASSERT_EQ(b, 0);
  // After the destroy every query on the id has to fail, and so does a second destroy.
  EXPECT_TRUE(pw::destroyWindow(id));
  EXPECT_FALSE(pw::IsWindow(id));
  EXPECT_FALSE(pw::GetClientRect(id, &rc));
  EXPECT_FALSE(pw::readSurface(id));
  EXPECT_FALSE(pw::destroyWindow(id));
}

TEST_F(WindowTest, BadSizesAndUnknownIdsAreRefused) {
  EXPECT_THROW(pw::createWindow(0, 10), pw::WindowError);
  EXPECT_THROW(pw::createWindow(10, -1), pw::WindowError);
  EXPECT_THROW(pw::createWindow(16385, 1), pw::WindowError);
  EXPECT_FALSE(pw::IsWindow(0));
  const pw::WindowId id = pw::createWindow(4, 4);
  EXPECT_FALSE(pw::resizeWindow(id, 0, 4));
  // Exactly one 4x4 picture, 4 * 4 * 4 bytes, so 16 is the smallest stride that holds a row.
  std::vector<uint8_t> p(64);
  EXPECT_FALSE(pw::presentToWindow(id, p.data(), 4, 4, 8));  // stride shorter than a row
  EXPECT_FALSE(pw::presentToWindow(id, nullptr, 4, 4, 16));
  EXPECT_FALSE(pw::presentToWindow(id + 1, p.data(), 4, 4, 16));
  pw::destroyWindow(id);
}

// A picture written in place shows like the same picture presented from
// memory: at the window's size and, stretched, at another size.
TEST_F(WindowTest, PictureWrittenInPlaceShowsAsAPresentedOne) {
  const pw::WindowId written = pw::createWindow(30, 20), copied = pw::createWindow(30, 20);
  // The first size matches the window. The second, 13x7 on 30x20, has no whole-number scale, so
  // both ways of presenting must round alike to give equal pixels.
  for (const auto& [w, h] : {std::pair{30, 20}, std::pair{13, 7}}) {
    const auto picture = gradient(w, h);
    size_t strideSeen = 0;
    // The callback gets the destination and its stride and copies row by row. The stride belongs
    // to the picture, not to the window: 120 bytes for the 30-wide picture and 52 for the 13-wide
    // one.
    ASSERT_TRUE(pw::presentToWindowWith(written, w, h, [&](uint8_t* pixels, size_t stride) {
      strideSeen = stride;
      for (int y = 0; y < h; ++y) std::copy_n(&picture[size_t(y) * w * 4], size_t(w) * 4, pixels + y * stride);
    }));
    EXPECT_EQ(strideSeen, size_t(w) * 4);
    ASSERT_TRUE(pw::presentToWindow(copied, picture.data(), w, h, w * 4));
    auto a = pw::readSurface(written), b = pw::readSurface(copied);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels) << w << "x" << h;
    EXPECT_EQ(a->frameCounter, b->frameCounter);
  }
  // One frame for each round of the loop; the refused calls come after this check.
  EXPECT_EQ(pw::readSurface(written)->frameCounter, 2u);
  const auto nothing = [](uint8_t*, size_t) {};
  EXPECT_FALSE(pw::presentToWindowWith(written, 0, 20, nothing));
  EXPECT_FALSE(pw::presentToWindowWith(written, 30, 20, nullptr));
  const pw::WindowId gone = pw::createWindow(1, 1);
  pw::destroyWindow(gone);
  EXPECT_FALSE(pw::presentToWindowWith(gone, 30, 20, nothing));
  pw::destroyWindow(written);
  pw::destroyWindow(copied);
}

TEST_F(WindowTest, IdsAreDistinctWhileWindowsLive) {
  std::set<pw::WindowId> ids;
  for (int i = 0; i < 50; ++i) ids.insert(pw::createWindow(1, 1));
  // The set drops duplicates, so 50 entries mean 50 different ids. No window is destroyed before
  // the count, because the promise covers living windows only.
  EXPECT_EQ(ids.size(), 50u);
  for (auto id : ids) EXPECT_TRUE(pw::destroyWindow(id));
}

// Another process sees what was presented: the surface is the only channel.
TEST_F(WindowTest, PresentIsSeenByAnotherProcessWithItsFrameCount) {
  const pw::WindowId id = pw::createWindow(40, 30);
  const auto picture = gradient(40, 30);
  ASSERT_TRUE(pw::presentToWindow(id, picture.data(), 40, 30, 160));
  ASSERT_TRUE(pw::presentToWindow(id, picture.data(), 40, 30, 160));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has its own copy of this process's memory, and a failed EXPECT there would not reach
  // the parent, so the outcome travels as the exit status. _exit skips the exit handlers and
  // stream flushing inherited from the test runner.
  if (child == 0) {
    auto snap = pw::readSurface(id);
    const bool ok = snap && snap->width == 40 && snap->height == 30 && snap->frameCounter == 2 &&
                    snap->pixels == picture && pw::IsWindow(id);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED comes first because the exit status means nothing for a child that a signal ended.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  pw::destroyWindow(id);
}

TEST_F(WindowTest, ResizeShowsInTheHeaderAndPresentStretchesOldSizes) {
  const pw::WindowId id = pw::createWindow(8, 8);
  ASSERT_TRUE(pw::resizeWindow(id, 300, 200));  // grows the object
  auto snap = pw::readSurface(id);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->width, 300u);
  EXPECT_EQ(snap->height, 200u);
  EXPECT_EQ(snap->stride, 1200u);
  // A 150x100 picture on a 300x200 window: every texel shows as a 2x2 block.
  const auto picture = gradient(150, 100);
  ASSERT_TRUE(pw::presentToWindow(id, picture.data(), 150, 100, 600));
  snap = pw::readSurface(id);
  ASSERT_TRUE(snap);
  // Only the present counts: the resize before it left the counter at 0.
  EXPECT_EQ(snap->frameCounter, 1u);
  for (uint32_t y : {0u, 1u, 77u, 199u})
    for (uint32_t x : {0u, 1u, 150u, 299u}) {
      // Halving the window coordinates finds the texel: (299, 199) comes from (149, 99), the last
      // one of the picture.
      const uint8_t* src = &picture[((y / 2) * 150 + x / 2) * 4];
      // The first byte is the lowest of the packed value. Texel (149, 99) holds 149, 99, 248, 255
      // and reads as 0xFFF86395.
      EXPECT_EQ(snap->at(x, y), src[0] | src[1] << 8 | src[2] << 16 | 0xFF000000u) << x << "," << y;
    }
  ASSERT_TRUE(pw::resizeWindow(id, 2, 3));
  snap = pw::readSurface(id);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->width, 2u);
  EXPECT_EQ(snap->height, 3u);
  EXPECT_EQ(snap->pixels.size(), 24u);
  pw::destroyWindow(id);
}

// A window sits at 0, 0 until moved; its rectangle on the desktop follows
// moves and resizes. The desktop window covers the desktop.
TEST_F(WindowTest, WindowRectFollowsPositionAndSize) {
  const pw::WindowId id = pw::createWindow(640, 360);
  struct Step {
    int32_t moveLeft, moveTop, width, height;
    pw::Rect want;
  } steps[] = {{0, 0, 640, 360, {0, 0, 640, 360}},
               {1920, 100, 640, 360, {1920, 100, 2560, 460}},
               {-50, -20, 320, 200, {-50, -20, 270, 180}}};
  // The steps run on one window in turn. Right and bottom are position plus size, also left of and
  // above the origin: -50 + 320 = 270 and -20 + 200 = 180.
  for (const Step& s : steps) {
    ASSERT_TRUE(pw::moveWindow(id, s.moveLeft, s.moveTop));
    ASSERT_TRUE(pw::resizeWindow(id, s.width, s.height));
    pw::Rect rect;
    ASSERT_TRUE(pw::GetWindowRect(id, &rect));
    EXPECT_EQ(std::tie(rect.left, rect.top, rect.right, rect.bottom),
              std::tie(s.want.left, s.want.top, s.want.right, s.want.bottom));
    ASSERT_TRUE(pw::GetClientRect(id, &rect));  // the client rectangle stays at 0, 0
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, s.width);
  }
  pw::Rect desktop;
  ASSERT_TRUE(pw::GetWindowRect(pw::kDesktopWindow, &desktop));
  EXPECT_EQ(desktop.right, pw::kDesktopWidth);
  EXPECT_EQ(desktop.bottom, pw::kDesktopHeight);
  pw::destroyWindow(id);
  pw::Rect gone;
  EXPECT_FALSE(pw::GetWindowRect(id, &gone));
  EXPECT_FALSE(pw::moveWindow(id, 1, 1));
  EXPECT_FALSE(pw::GetWindowRect(pw::kDesktopWindow, nullptr));
}

// The desktop id answers the same queries as a created window, although no test creates it.
TEST_F(WindowTest, DesktopWindowAlwaysExists) {
  const pw::WindowId desktop = pw::GetDesktopWindow();
  EXPECT_EQ(desktop, pw::kDesktopWindow);
  EXPECT_TRUE(pw::IsWindow(desktop));
  pw::Rect rect;
  ASSERT_TRUE(pw::GetClientRect(desktop, &rect));
  EXPECT_EQ(rect.right, pw::kDesktopWidth);
  EXPECT_EQ(rect.bottom, pw::kDesktopHeight);
  // It has no surface to draw into and cannot be destroyed.
  EXPECT_FALSE(pw::destroyWindow(desktop));
}

/*
 * Checks the rectangle helpers on one sample, comparing all four sides at once as left, top,
 * right, bottom. The union, offset and deflate steps work on copies, so the sample stays intact
 * until it is cleared near the end.
 */
#include "ui/toolkit/core/UIRect.h"

#include <gtest/gtest.h>

#include <array>

#include "ui/toolkit/core/UISize.h"

using UiLib::CUIRect;

namespace {

std::array<int32_t, 4> sides(const CUIRect& r) { return {r.left, r.top, r.right, r.bottom}; }

}  // namespace

TEST(UiRect, GeometryHelpers) {
  CUIRect r(10, 20, 50, 80);
  EXPECT_EQ(r.GetWidth(), 40);
  EXPECT_EQ(r.GetHeight(), 60);
  CUIRect u = r;
  u.Union(CUIRect(0, 30, 20, 100));
  EXPECT_EQ(sides(u), (std::array<int32_t, 4>{0, 20, 50, 100}));
  CUIRect empty;  // no empty test: the origin is taken in
  empty.Union(CUIRect(5, 5, 6, 6));
  EXPECT_EQ(sides(empty), (std::array<int32_t, 4>{0, 0, 6, 6}));
  CUIRect moved = r;
  moved.ResetOffset();
  EXPECT_EQ(sides(moved), (std::array<int32_t, 4>{0, 0, 40, 60}));
  moved.Offset(-3, 4);
  EXPECT_EQ(sides(moved), (std::array<int32_t, 4>{-3, 4, 37, 64}));
  // Each side moves inwards: left 10 + 2, top 20 + 5, right 50 - 2, bottom 80 - 5. Negative
  // amounts move the sides outwards and restore the sample.
  CUIRect deflated = r;
  deflated.Deflate(2, 5);
  EXPECT_EQ(sides(deflated), (std::array<int32_t, 4>{12, 25, 48, 75}));
  deflated.Deflate(-2, -5);
  EXPECT_EQ(sides(deflated), sides(r));
  const platform::com::RECT plain{1, 2, 3, 4};
  EXPECT_EQ(sides(CUIRect(plain)), (std::array<int32_t, 4>{1, 2, 3, 4}));
  r.Clear();
  EXPECT_EQ(sides(r), (std::array<int32_t, 4>{0, 0, 0, 0}));
  static_assert(sizeof(CUIRect) == 16 && sizeof(UiLib::CUISize) == 8);
  const UiLib::CUISize size(3, 4);
  EXPECT_EQ(size.cx + size.cy, 7);
}

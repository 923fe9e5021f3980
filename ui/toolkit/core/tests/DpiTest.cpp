/*
 * Checks the DPI scaler, the parser for scaled numbers, the per-scale resource folders and the
 * resource buffer. The DPI tests share one CDPI singleton, so the fixture resets it around each
 * test, and initAt sets a screen DPI and then runs Init. A recording loader takes the place of a
 * real file source and shows which paths were tried and in what order. Error boxes are recorded
 * too, so a test can count them.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/window/MessageBox.h"
#include "ui/toolkit/core/DPI.h"
#include "ui/toolkit/core/DpiResource.h"
#include "ui/toolkit/core/ScaledInt.h"

using UiLib::CDPI;

namespace {

class DpiTest : public ::testing::Test {
 protected:
  // A scale or recorded boxes left over from an earlier test would upset the checks of the
  // uninitialised state and the box counts.
  void SetUp() override {
    CDPI::GetInstance().ResetForTesting();
    platform::window::clearRecordedMessageBoxes();
  }
  void TearDown() override { CDPI::GetInstance().ResetForTesting(); }

  // The DPI has to be set before Init, which is where the scaler picks it up. Calling this again
  // within one test is expected to switch to the new DPI.
  static CDPI& initAt(int x, int y) {
    platform::gdi::setScreenDpi(x, y);
    CDPI& dpi = CDPI::GetInstance();
    dpi.Init();
    return dpi;
  }
};

// A loader that records the paths it is asked for and answers for some.
class RecordingLoader : public UiLib::IResLoader {
 public:
  std::vector<std::u16string> asked;
  std::map<std::u16string, std::string> files;

  bool Load(const char16_t* path, UiLib::TResourceBufferUI& buffer) override {
    // Recorded before the lookup, so misses show up in the order too.
    asked.emplace_back(path);
    const auto it = files.find(path);
    if (it == files.end()) return false;
    if (!buffer.Resize(static_cast<uint32_t>(it->second.size()))) return false;
    std::copy(it->second.begin(), it->second.end(), buffer.GetData());
    return true;
  }
};

}  // namespace

TEST_F(DpiTest, ScreenDpiSnapsDownToASupportedStep) {
  struct Case {
    int dpi, snapped;
  };
  // A value between two steps takes the lower one (239 gives 192), and values below 96, zero and
  // negatives included, give 96.
  const Case cases[] = {
      {96, 96}, {120, 120}, {144, 144}, {168, 144}, {192, 192}, {240, 240}, {288, 288}, {300, 288},
      {72, 96}, {0, 96},    {97, 96},   {119, 96},  {121, 120}, {239, 192}, {-5, 96},   {9600, 288},
  };
  for (const Case& c : cases) EXPECT_EQ(CDPI::SnapToSupportedScale(c.dpi), c.snapped) << c.dpi;

  CDPI& dpi = initAt(168, 168);  // 175 %: the scaler works at 150 %
  EXPECT_EQ(dpi.GetDpiX(), 144);
  EXPECT_FLOAT_EQ(dpi.GetScale(), 1.5f);
  EXPECT_EQ(dpi.ScaleX(100), 150);
}

// Scaling is MulDiv(value, dpi, 96): halves round away from zero; the X and
// Y axes follow their own DPI and the scale the horizontal one.
TEST_F(DpiTest, ValuesScaleOnTheirOwnAxis) {
  // Different DPIs for the two axes, 1.5 and 1.25 times, expose a mix-up of X and Y.
  CDPI& dpi = initAt(144, 120);
  EXPECT_FLOAT_EQ(dpi.GetScale(), 1.5f);
  EXPECT_EQ(dpi.GetDpiY(), 120);
  struct Case {
    int value, x, y, unscaledX, unscaledY;
  };
  const Case cases[] = {
      {5, 8, 6, 3, 4},                                                      // 7.5 and 6.25; 3.33 and 4
      {-5, -8, -6, -3, -4}, {3, 5, 4, 2, 2},                                // 4.5 and 3.75; 2 and 2.4
      {0, 0, 0, 0, 0},      {100, 150, 125, 67, 80}, {-1, -2, -1, -1, -1},  // -1.5 and -1.25; -0.67 and -0.8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dpi.ScaleX(c.value), c.x) << c.value;
    EXPECT_EQ(dpi.ScaleY(c.value), c.y) << c.value;
    EXPECT_EQ(dpi.UnscaleX(c.value), c.unscaledX) << c.value;
    EXPECT_EQ(dpi.UnscaleY(c.value), c.unscaledY) << c.value;
  }
  int32_t l = 10, t = 10, r = 21, b = 21;
  dpi.ScaleRect(&l, &t, &r, &b);
  // Each edge is scaled by itself: 12.5 rounds to 13 and 26.25 to 26, so the height of 11 becomes
  // 13, though 11 scaled on its own would be 13.75, or 14.
  EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({15, 13, 32, 26}));
  dpi.UnscaleRect(&l, &t, &r, &b);
  // The unrounded results are 10, 10.4, 21.33 and 20.8, which round back to the starting values.
  EXPECT_EQ(std::vector<int32_t>({l, t, r, b}), std::vector<int32_t>({10, 10, 21, 21}));
  int32_t x = 7, y = 7;
  dpi.ScalePoint(&x, &y);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 9);
  EXPECT_TRUE(platform::window::recordedMessageBoxes().empty());
}

TEST_F(DpiTest, ScaledNumbersReadTheirUnit) {
  struct Case {
    const char16_t* text;
    int defaultUnit;
    int at96, at144;
  };
  const Case cases[] = {
      {u"10px", UiLib::kUnitDp, 10, 10},
      {u"10dp", UiLib::kUnitDp, 10, 15},
      {u"10", UiLib::kUnitDp, 10, 15},
      {u"10", UiLib::kUnitPx, 10, 10},
      {u"10dp", UiLib::kUnitPx, 10, 15},
      {u"-3", UiLib::kUnitDp, -3, -5},
      {u" +7", UiLib::kUnitDp, 7, 11},
      {u"x", UiLib::kUnitDp, 0, 0},
      {u"", UiLib::kUnitDp, 0, 0},
      {u"5PX", UiLib::kUnitDp, 5, 8},  // units are lower case
      // Numbers stop at +-kMaxScaledNumber, then scale.
      {u"99999999999", UiLib::kUnitPx, UiLib::kMaxScaledNumber, UiLib::kMaxScaledNumber},
      {u"1048576", UiLib::kUnitDp, 1048576, 1572864},
      {u"1048577", UiLib::kUnitDp, 1048576, 1572864},
      {u"-2147483648", UiLib::kUnitDp, -1048576, -1572864},
      {u"-1048575px", UiLib::kUnitDp, -1048575, -1048575},
  };
  // Both axes get the same DPI, so one expected value serves X and Y. The X call passes no end
  // pointer and the Y call does, which puts each text through both ways of finding the unit.
  for (int pass = 0; pass < 2; ++pass) {
    CDPI& dpi = initAt(pass == 0 ? 96 : 144, pass == 0 ? 96 : 144);
    for (const Case& c : cases) {
      const int expected = pass == 0 ? c.at96 : c.at144;
      EXPECT_EQ(UiLib::ParseScaledIntX(c.text, nullptr, c.defaultUnit), expected) << dpi.GetDpiX();
      const char16_t* end = nullptr;
      EXPECT_EQ(UiLib::ParseScaledIntY(c.text, &end, c.defaultUnit), expected) << dpi.GetDpiY();
    }
  }
  // With an end pointer a list is read one number at a time, skipping the
  // separator after each; without one the unit is the text's last two units.
  const char16_t* list = u"1,2px,3dp,4";
  const char16_t* at = list;
  std::vector<int> values;
  for (int i = 0; i < 4; ++i) {
    // The second pass left the DPI at 144, so the four entries come to 1.5, 2, 4.5 and 6 before
    // rounding. One variable is both input and end pointer, so each call starts where the last one
    // stopped.
    values.push_back(UiLib::ParseScaledIntX(at, &at));
    // The last number ends at the terminator, which must not be stepped over.
    if (*at) ++at;
  }
  EXPECT_EQ(values, (std::vector<int>{2, 2, 5, 6}));
  EXPECT_EQ(*at, 0);
  EXPECT_EQ(UiLib::ParseScaledIntX(u"4,2px"), 4);  // the whole text ends in px
  // The last two units are ",2", not px, so 4 is taken as dp and scaled to 6.
  EXPECT_EQ(UiLib::ParseScaledIntX(u"4px,2"), 6);
  const char16_t* end = nullptr;
  EXPECT_EQ(UiLib::ParseScaledIntX(u"4p", &end), 6);
  EXPECT_EQ(std::u16string(end), u"p");
}

// Before Init every scaling shows the error box and returns its input.
TEST_F(DpiTest, UseBeforeInitShowsTheErrorAndLeavesValuesUnscaled) {
  platform::gdi::setScreenDpi(192, 192);
  CDPI& dpi = CDPI::GetInstance();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(dpi.ScaleX(10), 10);
  EXPECT_EQ(dpi.UnscaleY(-7), -7);
  EXPECT_EQ(UiLib::ParseScaledIntX(u"12"), 12);
  EXPECT_EQ(UiLib::ParseScaledIntX(u"12px"), 12);  // no scaling asked: no box
  const std::string err = ::testing::internal::GetCapturedStderr();
  const auto boxes = platform::window::recordedMessageBoxes();
  // Three calls needed scaling: ScaleX, UnscaleY and the parse of 12 as dp.
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.caption, u"CDPI");
    EXPECT_EQ(box.text, u"请确保DPI相关函数在Init()之后使用！全局常量中请勿使用DPI相关函数！");
    EXPECT_EQ(box.type, platform::window::MB_ICONERROR);
  }
  EXPECT_NE(err.find("messagebox caption=\"CDPI\" text=\"请确保DPI"), std::string::npos);
  dpi.Init();
  // At 192 the factor is 2, and the unchanged box count below shows that scaling after Init raises
  // no error.
  EXPECT_EQ(dpi.ScaleX(10), 20);
  EXPECT_EQ(platform::window::recordedMessageBoxes().size(), 3u);
}

TEST_F(DpiTest, DpiFolderNamesFollowTheScale) {
  struct Case {
    float scale;
    const char16_t* expected;
  };
  // Scale 1 adds no folder, and whole scales are written without a decimal part.
  const Case cases[] = {
      {1.0f, u"a\\b.png"},         {1.25f, u"Res@1.25x\\a\\b.png"}, {1.5f, u"Res@1.5x\\a\\b.png"},
      {2.0f, u"Res@2x\\a\\b.png"}, {2.5f, u"Res@2.5x\\a\\b.png"},   {3.0f, u"Res@3x\\a\\b.png"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::u16string(UiLib::MakeDpiResourcePath(u"a\\b.png", c.scale).GetData()), c.expected) << c.scale;
}

// At 1.5 a file missing from the 1.5 folder is looked for in the other
// steps' folders, then at the plain path (twice: as the 1.0 step and as the
// last try); noOtherScales goes straight to the plain path.
TEST_F(DpiTest, LoadingTriesTheCurrentFolderThenTheOtherStepsThenThePlainPath) {
  initAt(144, 144);
  RecordingLoader loader;
  // The loader has no files yet, so the search runs to its end and records its full order: the
  // current scale, then the others from 3 down to 1.
  EXPECT_EQ(UiLib::LoadWithDpiFolders(&loader, u"x.png", false), nullptr);
  EXPECT_EQ(loader.asked, (std::vector<std::u16string>{u"Res@1.5x\\x.png", u"Res@3x\\x.png", u"Res@2.5x\\x.png",
                                                       u"Res@2x\\x.png", u"Res@1.25x\\x.png", u"x.png", u"x.png"}));
  loader.asked.clear();
  EXPECT_EQ(UiLib::LoadWithDpiFolders(&loader, u"x.png", true), nullptr);
  EXPECT_EQ(loader.asked, (std::vector<std::u16string>{u"Res@1.5x\\x.png", u"x.png"}));

  struct Case {
    std::set<std::u16string> present;
    float scale;
    std::string bytes;
  };
  // The first case has the current 1.5x folder win over 2x. In the second 1.5x is missing, and
  // 2.5x wins over 2x because it is tried earlier.
  const Case cases[] = {
      {{u"Res@1.5x\\x.png", u"Res@2x\\x.png", u"x.png"}, 1.5f, "Res@1.5x\\x.png"},
      {{u"Res@2x\\x.png", u"Res@2.5x\\x.png", u"x.png"}, 2.5f, "Res@2.5x\\x.png"},
      {{u"Res@1.25x\\x.png", u"x.png"}, 1.25f, "Res@1.25x\\x.png"},
      {{u"x.png"}, 1.0f, "x.png"},
  };
  for (const Case& c : cases) {
    loader.files.clear();
    // Each file holds its own path as its bytes, so the bytes read back tell which file was
    // chosen.
    for (const auto& path : c.present) loader.files[path] = std::string(path.begin(), path.end());
    UiLib::TResourceBufferUI* buffer = UiLib::LoadWithDpiFolders(&loader, u"x.png", false);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, &UiLib::TResourceBufferUI::Shared());
    EXPECT_FLOAT_EQ(buffer->GetScale(), c.scale);
    EXPECT_EQ(std::string(buffer->GetData(), buffer->GetData() + buffer->GetSize()), c.bytes);
  }
  EXPECT_EQ(UiLib::LoadWithDpiFolders(nullptr, u"x.png", false), nullptr);
  EXPECT_EQ(UiLib::LoadWithDpiFolders(&loader, nullptr, false), nullptr);
}

TEST(UiResourceBuffer, SmallFilesStayInlineAndTheSizeKeepsTheBlock) {
  UiLib::TResourceBufferUI buffer;
  const uint8_t* inlineArea = buffer.GetData();
  // The largest size expected to stay inline is 8191 bytes; 8192 moves to a block.
  ASSERT_TRUE(buffer.Resize(8191));
  EXPECT_EQ(buffer.GetData(), inlineArea);
  ASSERT_TRUE(buffer.Resize(8192));
  const uint8_t* block = buffer.GetData();
  EXPECT_NE(block, inlineArea);
  buffer.GetData()[8191] = 7;
  // Asking for the same size again must keep both the block and its contents, which the marker in
  // the last byte shows.
  ASSERT_TRUE(buffer.Resize(8192));
  EXPECT_EQ(buffer.GetData(), block);
  EXPECT_EQ(buffer.GetData()[8191], 7);
  ASSERT_TRUE(buffer.Resize(0));
  EXPECT_EQ(buffer.GetData(), inlineArea);
  EXPECT_EQ(buffer.GetSize(), 0u);
  ASSERT_TRUE(buffer.Resize(100000));
  EXPECT_EQ(buffer.GetSize(), 100000u);
}

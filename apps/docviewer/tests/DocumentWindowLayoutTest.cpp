// The document window's arithmetic as tables: the first size and place on
// the monitors and DPI a test sets, the geometry from the configuration and
// from "pagrin.cfg", the creation counters, remembered moves, the size after
// a DPI change, and the full-screen states.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/docviewer/window/DocumentWindowLayout.h"
#include "platform/window/Monitors.h"
#include "support/TextConv.h"
#include "support/testing/TempDir.h"
#include "ui/testing/TestEnvironment.h"

namespace pagrin {
namespace {

namespace win = platform::window;

// Monitors and DPI are set for the whole process, so TearDown puts them back after each test;
// otherwise later tests would be laid out on this one's screen.
class Placement : public ::testing::Test {
 protected:
  void TearDown() override {
    win::setMonitorsForTesting({});
    UiLib::testing::setTestDpi(96);
  }
  void screen(int width, int height, int dpi) {
    win::setMonitorsForTesting({{win::RECT{0, 0, width, height}, win::RECT{0, 0, width, height}}});
    UiLib::testing::setTestDpi(dpi);
  }
  void geometryFile(const std::string& text) { std::ofstream(dir_.file("pagrin.cfg")) << text; }
  std::u16string folder() const { return support::utf8ToUtf16(dir_.path() + "/"); }

  vantel::testing::TempDir dir_{"placement-test-"};
};

TEST_F(Placement, DefaultSquareCentredOnTheScreen) {
  // The side is the smallest of 1000 and three quarters of each logical screen side, scaled to
  // pixels. At 144 DPI, 3840 x 2160 is 2560 x 1440 logical; 0.75 x 1440 = 1080 is capped at 1000,
  // which is 1500 pixels. Centring gives x = (3840 - 1500) / 2 = 1170 and y = (2160 - 1500) / 2 =
  // 330.
  struct Case {
    int width, height, dpi;
    int x, y, side;
  };
  const Case cases[] = {
      {1920, 1040, 96, 570, 130, 780},     // 0.75 x 1040 = 780 < 1000 and < 1440
      {3840, 2160, 144, 1170, 330, 1500},  // 1920 and 1080 logical: 1000, 1500 pixels
      {1280, 720, 96, 370, 90, 540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    screen(c.width, c.height, c.dpi);
    const InitialPlacement p = InitialPlacementFromSystem(docviewer::LaunchConfig{}, folder());
    EXPECT_TRUE(p.centred);
    EXPECT_FALSE(p.remembered.valid);
    EXPECT_EQ(p.width, c.side);
    EXPECT_EQ(p.height, c.side);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST_F(Placement, RememberedGeometryFromTheConfigurationOrTheFile) {
  screen(3840, 2160, 144);
  struct Case {
    const char* what;
    bool fromConfig;
    const char* file;
    bool valid;
    int x, y, w, h;
  };
  // The first row also has a sound file, so it shows that the configuration wins. Remembered sizes
  // are taken as pixels even at 144 DPI: 700 stays 700. Refused or missing geometry falls back to
  // the centred square of 1500.
  const Case cases[] = {
      {"configuration, used unscaled", true, R"({"l":1,"t":2,"w":3,"h":4})", true, 10, 20, 700, 500},
      {"file", false, R"({"l":-1200,"t":40,"w":800,"h":700})", true, -1200, 40, 800, 700},
      {"file with w 0", false, R"({"l":10,"t":40,"w":0,"h":700})", false, 1170, 330, 1500, 1500},
      {"file with l 100001", false, R"({"l":100001,"t":40,"w":800,"h":700})", false, 1170, 330, 1500, 1500},
      {"no file", false, nullptr, false, 1170, 330, 1500, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so a file left by the case before would be read by "no file".
    std::remove(dir_.file("pagrin.cfg").c_str());
    if (c.file) geometryFile(c.file);
    docviewer::LaunchConfig config;
    if (c.fromConfig) {
      config.pagrinWndInfoIsInit = true;
      config.pagrinWndL = 10;
      config.pagrinWndT = 20;
      config.pagrinWndW = 700;
      config.pagrinWndH = 500;
    }
    const InitialPlacement p = InitialPlacementFromSystem(config, folder());
    EXPECT_EQ(p.remembered.valid, c.valid);
    EXPECT_EQ(p.centred, !c.valid);
    EXPECT_EQ((std::vector<int>{p.x, p.y, p.width, p.height}), (std::vector<int>{c.x, c.y, c.w, c.h}));
  }
}

// The first number of the first pair is 100 plus the first argument, taken as unsigned, modulo 50:
// 2147483648 % 50 = 48 gives 148, and 51 gives 101. The second argument adds a third pair for 1
// and for 3, but none for 2 or 10086.
TEST(DocumentWindowRules, CreationReports) {
  using R = std::vector<std::pair<int, int>>;
  EXPECT_EQ(CreationReports(static_cast<int32_t>(0x80000000u), 10086), (R{{148, 1}, {0, 1}}));
  EXPECT_EQ(CreationReports(51, 1), (R{{101, 1}, {0, 1}, {27, 1}}));
  EXPECT_EQ(CreationReports(0, 3), (R{{100, 1}, {0, 1}, {28, 1}}));
  EXPECT_EQ(CreationReports(-1, 2), (R{{145, 1}, {0, 1}}));  // 4294967295 % 50 = 45
}

// The limit is strict: 100 on either side is refused however large the other is, and 101 x 101 is
// taken. A refused move must leave the old geometry untouched.
TEST(DocumentWindowRules, OnlyMovesLargerThan100OnBothSidesAreRemembered) {
  WindowGeometry g{1, 2, 800, 700, true};
  EXPECT_FALSE(RememberMove(g, 5, 5, 100, 500));
  EXPECT_FALSE(RememberMove(g, 5, 5, 500, 100));
  EXPECT_EQ((std::vector<int>{g.x, g.y, g.width, g.height}), (std::vector<int>{1, 2, 800, 700}));
  EXPECT_TRUE(RememberMove(g, -7, 9, 101, 101));
  EXPECT_EQ((std::vector<int>{g.x, g.y, g.width, g.height}), (std::vector<int>{-7, 9, 101, 101}));
  EXPECT_TRUE(g.valid);
}

TEST(DocumentWindowRules, SizeAfterDpiChange) {
  struct Case {
    int w, h, workW, workH, outW, outH;
  };
  // A window too large for the work area shrinks to nine tenths of it in proportion, by the
  // tighter side. In the last row 0.9 x 990 = 891 and 891 / 2000 = 0.4455, so the width 445.5 is
  // cut to 445.
  const Case cases[] = {
      {500, 900, 1920, 1040, 600, 600},     // too small on one side: 600 x 600
      {1000, 800, 1920, 1040, 1000, 800},   // fits
      {2000, 1000, 1920, 1040, 1728, 864},  // 0.9 x 1920 / 2000 = 0.864
      {1000, 2000, 1920, 990, 445, 891},    // 891 / 2000
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    EXPECT_EQ(SizeAfterDpiChange(c.w, c.h, c.workW, c.workH), std::make_pair(c.outW, c.outH));
  }
}

TEST(DocumentWindowRules, FullScreenStates) {
  struct Case {
    const char* what;
    int from, command;
    bool applies;
    int next;
  };
  // A state has the number of the command that leads to it, and a command that does not apply
  // leaves the state as it was, so 995 in full screen stays 999. Entering twice applies both
  // times, while showing the title twice does not.
  const Case cases[] = {
      {"enter", kNormal, 999, true, 999},
      {"enter again", kFullScreen, 999, true, 999},
      {"show title", kFullScreen, 997, true, 997},
      {"997 twice", kTitleBarShown, 997, false, 997},
      {"hide title", kTitleBarShown, 996, true, 996},
      {"998 in normal state", kNormal, 998, false, 998},
      {"leave", kTitleBarHidden, 998, true, 998},
      {"unknown", kFullScreen, 995, false, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FullScreenStep step = FullScreenCommand(c.from, c.command);
    EXPECT_EQ(step.applies, c.applies);
    EXPECT_EQ(step.next, c.next);
  }
  const FullScreenStep enter = FullScreenCommand(kNormal, 999);
  EXPECT_TRUE(enter.maximise && enter.showBrowserLater);
  EXPECT_EQ(enter.systemLayout, 0);
  EXPECT_EQ(enter.titleControls, 0);
  const FullScreenStep title = FullScreenCommand(kFullScreen, 997);
  // Showing the title in full screen brings back the controls but neither the restore nor the
  // maximise button. Leaving full screen, checked below, brings back the maximise button as well.
  EXPECT_EQ((std::vector<int>{title.titleControls, title.systemLayout, title.restoreButton, title.maxButton}),
            (std::vector<int>{1, 1, 0, 0}));
  const FullScreenStep leave = FullScreenCommand(kTitleBarShown, 998);
  EXPECT_TRUE(leave.restore && leave.fixBrowser);
  EXPECT_EQ((std::vector<int>{leave.titleControls, leave.systemLayout, leave.restoreButton, leave.maxButton}),
            (std::vector<int>{1, 1, 0, 1}));

  EXPECT_FALSE(EscapeCallsPage(kNormal));
  for (int state : {996, 997, 999}) EXPECT_TRUE(EscapeCallsPage(state)) << state;
  // The position must lie strictly below the limit: 24 counts and 25 does not, while negative
  // values do. It applies only in the two states in which the title bar is not shown.
  EXPECT_TRUE(HoverCallsPage(kFullScreen, 24, 25));
  EXPECT_TRUE(HoverCallsPage(kTitleBarHidden, -3, 25));
  EXPECT_FALSE(HoverCallsPage(kFullScreen, 25, 25));
  EXPECT_FALSE(HoverCallsPage(kTitleBarShown, 0, 25));
  EXPECT_FALSE(HoverCallsPage(kNormal, 0, 25));
}

}  // namespace
}  // namespace pagrin

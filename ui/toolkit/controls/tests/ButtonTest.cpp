// The button's press state machine through injected input on a live window:
// which gestures make exactly one "click", and the keyboard activation.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Injection.h"
#include "platform/window/SurfaceReader.h"
#include "support/testing/TempDir.h"
#include "ui/testing/PythonReference.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"

namespace UiLib::testing {
namespace {

namespace win = platform::window;

// Counts clicks from any sender, which is enough here because each window holds a single button.
class ClickCounter : public INotifyUI {
 public:
  void Notify(TNotifyRecordUI& n) override {
    if (n.type == u"click") ++clicks;
  }
  int clicks = 0;
};

class Button : public ManagerTest {};

TEST_F(Button, ClicksComeFromAPressAndReleaseInsideOnly) {
  // At 96 dpi the numbers in "pos" are window pixels, so the button covers x 20 to 120 and y 20 to
  // 60 and the points below can be given directly.
  setTestDpi(96);
  enum Gesture { kInside, kUpOutside, kLeaveDuringPress, kDisabled, kMouseOff, kSpace, kReturn, kSpaceNoKeyboard };
  struct Case {
    const char* name;
    Gesture gesture;
    int clicks;
  };
  const Case cases[] = {
      {"down and up inside", kInside, 1},
      {"up outside", kUpOutside, 0},
      {"leave during the press", kLeaveDuringPress, 0},
      {"disabled", kDisabled, 0},
      {"mouse off", kMouseOff, 0},
      {"space", kSpace, 1},
      {"return", kReturn, 1},
      {"space, keyboard off", kSpaceNoKeyboard, 0},
  };
  // Each case gets a new window and button, so no pressed, hot or focused state carries over from
  // the gesture before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* root = new CContainerUI;
    auto* button = new CButtonUI;
    button->SetAttribute(u"text", u"OK");
    button->SetAttribute(u"float", u"true");
    button->SetAttribute(u"pos", u"20,20,120,60");
    root->Add(button);
    ManagerHost host(ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
    ClickCounter counter;
    host.manager().AddNotifier(&counter);
    pump();
    // The button is changed after the first pump, so these cases cover a button switched off while
    // its window is already up.
    if (c.gesture == kDisabled) button->SetEnabled(false);
    if (c.gesture == kMouseOff) button->SetAttribute(u"mouse", u"false");
    if (c.gesture == kSpaceNoKeyboard) button->SetAttribute(u"keyboard", u"false");
    switch (c.gesture) {
      // These three make the same full click at (50, 40). Only the state set above differs, and it
      // alone accounts for the expected 1, 0 and 0.
      case kInside:
      case kDisabled:
      case kMouseOff:
        move(host, {50, 40});
        click(host, {50, 40});
        break;
      case kUpOutside:
        move(host, {50, 40});
        press(host, {50, 40}, win::MouseButton::Left, true);
        // The point (180, 120) lies right of and below the button, so the press began inside but
        // its release does not count as a click.
        move(host, {180, 120});
        press(host, {180, 120}, win::MouseButton::Left, false);
        break;
      case kLeaveDuringPress: {
        move(host, {50, 40});
        press(host, {50, 40}, win::MouseButton::Left, true);
        // The leave event goes straight to the button while the pointer stays at (50, 40). The
        // release that follows is thus inside the button, and no click may come because the leave
        // has already ended the press.
        TEventRecordUI leave;
        leave.type = kEventMouseLeave;
        leave.sender = button;
        button->DoEvent(leave);
        EXPECT_EQ(button->GetButtonState() & CButtonUI::kPushed, 0u);
        press(host, {50, 40}, win::MouseButton::Left, false);
        break;
      }
      case kSpace:
      case kReturn:
      case kSpaceNoKeyboard:
        // Injected keys go to the focused control, so without this the keyboard cases would not
        // reach the button.
        host.manager().SetFocus(button);
        pump();
        // Key code 13 is Return and 32 is Space. Both the down and the up are sent, so a button
        // that acted on each of them would count 2 and fail.
        win::injectKey(c.gesture == kReturn ? 13 : 32, true);
        win::injectKey(c.gesture == kReturn ? 13 : 32, false);
        pump();
        break;
    }
    EXPECT_EQ(counter.clicks, c.clicks);
    // The counter is declared after the host and ends before it, so the manager must drop its
    // pointer first.
    host.manager().RemoveNotifier(&counter);
  }
}

// The state colours fill the button over its normal background while hot
// and while pushed; leaving restores the normal look.
TEST_F(Button, StateColoursFollowHotAndPushed) {
  setTestDpi(96);
  auto* root = new CContainerUI;
  auto* button = new CButtonUI;
  button->SetAttribute(u"float", u"true");
  button->SetAttribute(u"pos", u"20,20,120,60");
  button->SetAttribute(u"bkcolor", u"#FF0000FF");
  button->SetAttribute(u"hotbkcolor", u"#FF00FF00");
  button->SetAttribute(u"pushedbkcolor", u"#FFFF0000");
  root->Add(button);
  ManagerHost host(ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  pump();
  // The mask drops the top byte, leaving 0xRRGGBB. If the surface can't be read the result is
  // 0xDEAD, which equals none of the three state colours.
  auto colourAt = [&host](int x, int y) {
    auto snapshot = win::readSurface(host.window());
    return snapshot ? snapshot->at(x, y) & 0xFFFFFF : 0xDEADu;
  };
  EXPECT_EQ(colourAt(25, 25), 0x0000FFu);
  move(host, {50, 40});
  EXPECT_EQ(colourAt(25, 25), 0x00FF00u);
  EXPECT_EQ(button->GetButtonState() & CButtonUI::kHot, CButtonUI::kHot);
  press(host, {50, 40}, win::MouseButton::Left, true);
  EXPECT_EQ(colourAt(25, 25), 0xFF0000u);
  press(host, {50, 40}, win::MouseButton::Left, false);
  // The pointer is still over the button after the release, so the look falls back to hot and not
  // to normal.
  EXPECT_EQ(colourAt(25, 25), 0x00FF00u);
  move(host, {180, 120});
  EXPECT_EQ(colourAt(25, 25), 0x0000FFu);
  EXPECT_EQ(colourAt(10, 10) == 0x0000FFu, false);  // outside the button
}

// While hot the hot text is drawn in place of the text: the hot button's
// pixels equal those of a button whose text is the hot text.
TEST_F(Button, HotTextIsDrawnWhileHot) {
  setTestDpi(96);
  auto open = [](const char16_t* text, const char16_t* hotText) {
    auto* root = new CContainerUI;
    auto* button = new CButtonUI;
    button->SetAttribute(u"float", u"true");
    button->SetAttribute(u"pos", u"20,20,120,60");
    button->SetAttribute(u"bkcolor", u"#FFFFFFFF");
    // The hot background equals the normal one, so a difference between the cold and hot pictures
    // has to come from the text.
    button->SetAttribute(u"hotbkcolor", u"#FFFFFFFF");
    button->SetAttribute(u"text", text);
    if (hotText) button->SetAttribute(u"hottext", hotText);
    root->Add(button);
    return std::make_unique<ManagerHost>(
        ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  };
  auto pixels = [](const ManagerHost& host) {
    auto snapshot = win::readSurface(host.window());
    return snapshot ? snapshot->pixels : std::vector<uint8_t>{};
  };
  auto reference = open(u"Hot", nullptr);
  pump();
  const std::vector<uint8_t> expected = pixels(*reference);
  // The reference window is closed and its messages are handled before the second one opens, so
  // just one of them exists at a time.
  reference.reset();
  pump();
  auto host = open(u"Cold", u"Hot");
  pump();
  const std::vector<uint8_t> cold = pixels(*host);
  // Shows that the two texts really draw differently. Without it, a button that drew no text at
  // all would pass the comparison below.
  EXPECT_NE(cold, expected);
  move(*host, {50, 40});
  const std::vector<uint8_t> hot = pixels(*host);
  // An unreadable surface gives an empty vector, and two empty vectors would compare equal.
  ASSERT_FALSE(hot.empty());
  EXPECT_EQ(hot, expected);
  move(*host, {180, 120});
  EXPECT_EQ(pixels(*host), cold);
}

// Opaque state images made by Pillow at the button's size: each state shows
// its own image exactly, byte for byte against Pillow's pixels.
TEST_F(Button, StateImagesMadeByPillowAreDrawnPerState) {
  setTestDpi(96);
  TestSkin skin;
  vantel::testing::TempDir expected("button-states-");
  // Each state gets its own 100 x 40 image: red and green are ramps shifted by the state's index,
  // blue is noise from a fixed seed. For "hot" (index 1) the pixel at x 10, y 2 has red 10 * 2 +
  // 40 = 60 and green 2 * 5 + 30 = 40. The .rgb file holds the pixels as read back from the saved
  // PNG. An empty result means the script succeeded.
  ASSERT_EQ(numpyCheck(R"(
from PIL import Image
skin, out = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(11)
for i, name in enumerate(['normal', 'hot', 'pushed', 'focused', 'disabled']):
    y, x = np.mgrid[0:40, 0:100]
    a = np.dstack([(x * 2 + i * 40) % 256, (y * 5 + i * 30) % 256, rng.integers(0, 256, (40, 100))])
    im = Image.fromarray(a.astype(np.uint8), 'RGB')
    im.save(skin + '/' + name + '.png')
    open(out + '/' + name + '.rgb', 'wb').write(np.asarray(Image.open(skin + '/' + name + '.png')).tobytes())
print('ok')
)",
                       {skin.root(), expected.path()}),
            "");
  ASSERT_EQ(skin.install(), "");
  auto* root = new CContainerUI;
  auto* button = new CButtonUI;
  button->SetAttribute(u"float", u"true");
  button->SetAttribute(u"pos", u"20,20,120,60");
  // Attribute and file name are both built from the state: "hot" sets "hotimage" to
  // file='Plenko\hot.png'.
  for (const char16_t* state : {u"normal", u"hot", u"pushed", u"focused", u"disabled"})
    button->SetAttribute((std::u16string(state) + u"image").c_str(),
                         (u"file='Plenko\\" + std::u16string(state) + u".png'").c_str());
  root->Add(button);
  ManagerHost host(ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  pump();
  // The button's 100 x 40 pixels as R, G, B.
  auto shown = [&host]() {
    std::string rgb;
    auto snapshot = win::readSurface(host.window());
    // An empty string can't equal a reference, whose size is checked to be 12,000 bytes for
    // "normal" below.
    if (!snapshot) return rgb;
    for (uint32_t y = 20; y < 60; ++y)
      for (uint32_t x = 20; x < 120; ++x) {
        const uint32_t p = snapshot->at(x, y);
        // Each cast keeps the low eight bits, so 0xFF3C2850 is appended as the bytes 3C, 28, 50
        // and the top byte is lost.
        rgb += {char(p >> 16), char(p >> 8), char(p)};
      }
    return rgb;
  };
  auto pillow = [&expected](const char* state) {
    std::ifstream in(expected.file(std::string(state) + ".rgb"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // A missing file reads as an empty string. Checking the size first keeps an empty reference from
  // matching an empty snapshot.
  ASSERT_EQ(pillow("normal").size(), 100u * 40 * 3);
  // The window gives its first tab stop the focus: take it away to see
  // the normal state.
  host.manager().SetFocus(nullptr);
  pump();
  // Comparing inside EXPECT_TRUE keeps thousands of raw bytes out of a failure message; the
  // streamed word names the state instead.
  EXPECT_TRUE(shown() == pillow("normal")) << "normal";
  move(host, {50, 40});
  EXPECT_TRUE(shown() == pillow("hot")) << "hot";
  press(host, {50, 40}, win::MouseButton::Left, true);
  EXPECT_TRUE(shown() == pillow("pushed")) << "pushed";
  press(host, {50, 40}, win::MouseButton::Left, false);
  // The pointer leaves before the focus is set, so the button is no longer hot when the focused
  // image is compared.
  move(host, {180, 120});
  host.manager().SetFocus(button);
  pump();
  EXPECT_TRUE(shown() == pillow("focused")) << "focused";
  // The test does not take the focus away first: the disabled image is expected on a button that
  // was focused a moment ago.
  button->SetEnabled(false);
  pump();
  EXPECT_TRUE(shown() == pillow("disabled")) << "disabled";
}

TEST_F(Button, AttributesAndStyle) {
  // Never added to a window or manager, so what is checked here has to work on a button standing
  // alone.
  CButtonUI button;
  EXPECT_EQ(button.GetTextStyle(), 37u);
  button.SetAttribute(u"align", u"vcenter");
  // An "align" that names only a vertical position leaves neither the centre nor the right bit
  // set.
  EXPECT_EQ(button.GetTextStyle() & (CLabelUI::kCentre | CLabelUI::kRight), 0u);
  button.SetAttribute(u"hottext", u"Hot");
  EXPECT_EQ(button.GetHotText(), u"Hot");
  // The button answers to its own interface name and to that of the label. The class name is a
  // separate string with "UI" at its end, so the two can't be used for each other.
  EXPECT_NE(button.GetInterface(u"Button"), nullptr);
  EXPECT_NE(button.GetInterface(u"Label"), nullptr);
  EXPECT_EQ(CUIString(button.GetClass()), u"ButtonUI");
}

}  // namespace
}  // namespace UiLib::testing

// What a control tells the accessibility tree, its accessibility record,
// and the default style applied once.
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/theme/UITheme.h"

namespace UiLib::testing {
namespace {

class ControlBehaviour : public ManagerTest {};

// The rows build on each other: the accessible name set in the third stays in force to the end,
// and focus and the disabled state carry over until a row changes them. Reordering them changes
// the expected names and states.
TEST_F(ControlBehaviour, APlainControlIsAPaneNamedByItsTextAndFocusableWhileEnabled) {
  auto* root = new TestContainer(u"root");
  // A plain base control, so the answers come from the base class and not from an override in a
  // test class.
  auto* control = new CControlUI;
  root->Add(control, RECT{10, 10, 60, 40});
  ManagerHost host(ManagerHost::Options{.onCreate = [root](CWindowManagerUI& m) { m.AttachRoot(root); }});
  pump();
  struct Case {
    const char* what;
    std::function<void()> setUp;
    const char16_t* name;  // null: no name entry
    uint32_t state;
  };
  const std::vector<Case> cases = {
      {"no text, enabled", [] {}, nullptr, 1u << kAxStateFocusable},
      {"its text", [&] { control->SetText(u"Open"); }, u"Open", 1u << kAxStateFocusable},
      {"the accessible name wins", [&] { control->SetAccessibleName(u"Open file"); }, u"Open file",
       1u << kAxStateFocusable},
      {"focused", [&] { host.manager().SetFocus(control); }, u"Open file",
       1u << kAxStateFocusable | 1u << kAxStateFocused},
      // Disabling leaves the manager's focus where it is.
      {"disabled while focused", [&] { control->SetEnabled(false); }, u"Open file", 1u << kAxStateFocused},
      {"disabled, focus elsewhere", [&] { host.manager().SetFocus(nullptr); }, u"Open file", 0},
  };
  for (const Case& c : cases) {
    c.setUp();
    pump();
    AxNodeData data;
    control->GetAccessibleNodeData(&data);
    EXPECT_EQ(data.role, kAxRolePane) << c.what;
    // Compares the whole state word, so an unexpected extra bit fails as well.
    EXPECT_EQ(data.state, c.state) << c.what;
    CUIString name;
    // The return value tells whether a name entry exists at all, which an empty string alone could
    // not show.
    EXPECT_EQ(data.GetString(kAxName, &name), c.name != nullptr) << c.what;
    // A row without a name has a null pointer here, which must not be compared as a string.
    if (c.name) {
      EXPECT_TRUE(name == c.name) << c.what;
    }
  }
  // No accessibility client: naming made no accessibility object.
  EXPECT_FALSE(host.manager().IsAccessibilityInUse());
  EXPECT_EQ(control->GetAxControl(), nullptr);
  EXPECT_EQ(control->GetAccessibleUniqueId(), 0);
}

TEST(AxNodeDataRecord, KeyedListsHoldOneEntryPerKeyAndCopyDeeply) {
  AxNodeData data;
  data.SetStateBit(35);  // modulo 32
  EXPECT_TRUE(data.HasStateBit(3));
  data.SetName(u"a");
  data.SetValue(u"v");
  data.SetName(u"b");  // overwritten in place
  // Three calls leave two entries, and the name keeps index 0 because overwriting does not move
  // it.
  ASSERT_EQ(data.stringAttributes.size(), 2u);
  EXPECT_EQ(data.stringAttributes[0].first, kAxName);
  EXPECT_TRUE(data.GetString(kAxName) == u"b");
  EXPECT_TRUE(data.GetString(kAxDescription).IsEmpty());
  data.SetInt(kAxScrollYMax, 100);
  data.SetInt(kAxScrollY, 40);
  data.SetInt(kAxScrollYMax, 120);  // removed, then appended
  // Integers behave differently from strings: setting a key again moves it to the end, so the
  // order is now kAxScrollY, then kAxScrollYMax with 120.
  ASSERT_EQ(data.intAttributes.size(), 2u);
  EXPECT_EQ(data.intAttributes[0].first, kAxScrollY);
  EXPECT_EQ(data.GetInt(kAxScrollYMax), 120);
  EXPECT_EQ(data.GetInt(kAxCaret), 0);
  // A missing integer reads as 0, the same as a stored 0, so only HasInt can tell them apart.
  EXPECT_FALSE(data.HasInt(kAxCaret));
  EXPECT_FALSE(data.GetFlag(1));
  // Without arguments this sets key 1 to true; the integer list below also uses key 1 by default,
  // without clashing with the flag.
  data.SetFlag();
  EXPECT_TRUE(data.HasFlag(1) && data.GetFlag(1));
  EXPECT_TRUE(data.GetIntList(1).empty());
  data.SetIntList({0, 12, 30});
  AxNodeData copy = data;
  // Changing the source after the copy shows that the copy holds a list of its own.
  data.SetIntList({0});
  EXPECT_EQ(copy.GetIntList(1), (std::vector<int>{0, 12, 30}));
  EXPECT_TRUE(copy.GetString(kAxValue) == u"v");
}

// A control that counts the style attributes it is given.
class StyledControl : public CControlUI {
 public:
  const char16_t* GetDefaultStyleName() const override { return u"plain"; }
  // Counts one call per attribute, then passes it on so that the width really changes and can be
  // checked.
  void ApplyStyleAttribute(const char16_t* name, const char16_t* value) override {
    ++applied;
    CControlUI::ApplyStyleAttribute(name, value);
  }
  int applied = 0;
};

TEST(ControlStyles, TheDefaultStyleIsAppliedOnceAndReapplyingTakesItAgain) {
  TestSkin skin;
  ASSERT_EQ(skin.addXml("t.xml",
                        "<Theme><Style id=\"plain\" width=\"30\"/><Style id=\"wide\" width=\"120\" height=\"9\"/>"
                        "</Theme>"),
            "");
  // The skin has to be installed with its XML before the theme can load the file from it.
  ASSERT_EQ(skin.install(), "");
  CUITheme theme;
  ASSERT_TRUE(theme.LoadFromFile(u"Plenko\\t.xml"));
  theme.SetAsCurrentTheme();
  // At 96 DPI sizes are not scaled, so the widths equal the numbers in the XML.
  setTestDpi(96);
  StyledControl control;
  control.ApplyDefaultStyle();
  control.ApplyDefaultStyle();
  // The style "plain" has one attribute, so a second application would have made this 2.
  EXPECT_EQ(control.applied, 1);
  EXPECT_EQ(control.GetFixedWidth(), 30);
  control.SetStyle(u"wide");
  // "wide" adds two attributes, width and height: 1 + 2 = 3.
  EXPECT_EQ(control.applied, 3);
  EXPECT_EQ(control.GetFixedWidth(), 120);
  // Reapplying: the default style first, then the own one on top.
  control.ReapplyStyle();
  // One attribute of "plain" and two of "wide" are applied again: 3 + 1 + 2 = 6. The width ends at
  // 120 because "wide" comes last.
  EXPECT_EQ(control.applied, 6);
  EXPECT_EQ(control.GetFixedWidth(), 120);
  // A style the theme does not know changes nothing.
  control.SetStyle(u"unknown");
  EXPECT_EQ(control.applied, 6);
  CUITheme none;
  none.SetAsCurrentTheme();
}

}  // namespace
}  // namespace UiLib::testing

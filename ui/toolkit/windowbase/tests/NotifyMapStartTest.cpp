// The notification maps as they stand at start-up: the pump's map holds
// nothing, the window base's one row sends "click" from any sender to the
// (virtual) click handler, and other types stay unhandled by the maps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/toolkit/controls/ButtonUI.h"
#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace UiLib::testing {
namespace {

// Records the name of each sender whose notification reaches the click handler. No window is
// created for it: the test calls LoopDispatch on the object directly.
class ClickWindow : public WindowImplBase {
 public:
  const char16_t* GetWindowClassName() const override { return u"NotifyMapStart"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u""; }
  void OnClick(TNotifyRecordUI& notification) override {
    // A null sender is logged as "(none)", which keeps it apart from a sender with an empty name,
    // logged as "".
    const CUIString name = notification.sender ? notification.sender->GetName() : CUIString(u"(none)");
    std::string ascii;
    // Narrowing one unit at a time keeps only ASCII names intact.
    for (int i = 0; i < name.GetLength(); ++i) ascii += char(name[i]);
    clicks.push_back(ascii);
  }
  std::vector<std::string> clicks;
};

TEST(NotifyMapStart, ClickFromAnySenderReachesTheClickHandlerAndNothingElseIsMapped) {
  const NotifyMap* pump = CNotifyPump::GetThisMessageMap();
  EXPECT_EQ(pump->base, nullptr);
  EXPECT_EQ(pump->entries[0].signature, kNotifyEnd);
  const NotifyMap* window = WindowImplBase::GetThisMessageMap();
  // Must stop the test on null, because the next check calls through this pointer.
  ASSERT_NE(window->base, nullptr);
  EXPECT_EQ(window->base(), pump);
  EXPECT_EQ(CUIString(window->entries[0].type), u"click");
  EXPECT_EQ(CUIString(window->entries[0].control), u"");
  EXPECT_EQ(window->entries[0].signature, kNotifyRecord);
  // The end marker directly after the "click" row pins the map to one row.
  EXPECT_EQ(window->entries[1].signature, kNotifyEnd);

  ClickWindow target;
  struct Case {
    const char16_t* type;
    const char16_t* sender;
    bool handled;
  };
  // The row's empty control name accepts named and unnamed senders alike, while "Click" shows that
  // types match case-sensitively.
  const Case cases[] = {
      {u"click", u"okbtn", true},  {u"click", u"", true},       {u"click", u"closebtn", true},
      {u"timer", u"okbtn", false}, {u"windowinit", u"", false}, {u"Click", u"okbtn", false},
  };
  for (const Case& c : cases) {
    CButtonUI sender;
    sender.SetName(c.sender);
    TNotifyRecordUI notification;
    notification.type = c.type;
    notification.sender = &sender;
    EXPECT_EQ(target.LoopDispatch(notification), c.handled);
  }
  // Six dispatches leave three names, in order, so the unhandled types never reached OnClick.
  EXPECT_EQ(target.clicks, (std::vector<std::string>{"okbtn", "", "closebtn"}));
}

}  // namespace
}  // namespace UiLib::testing

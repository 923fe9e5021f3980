// A skinned window built from markup, with the controls the accessibility
// tests need beside the toolkit's own: a horizontal row (a container that
// places its items side by side and answers as a horizontal layout) and a
// probe whose node data and actions a test sets and reads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/accessibility/ObjectLresult.h"
#include "platform/accessibility/WinEvents.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "ui/testing/TestEnvironment.h"
#include "ui/testing/TestSkin.h"
#include "ui/toolkit/controls/ContainerUI.h"
#include "ui/toolkit/manager/AxNodeData.h"
#include "ui/toolkit/manager/testing/ManagerFixture.h"
#include "ui/toolkit/windowbase/WindowImplBase.h"

namespace UiLib::testing {

namespace com = platform::com;

// A container that divides its width evenly among its items, so a test can work out where each one
// lies.
class RowUI : public CContainerUI {
 public:
  void* GetInterface(const char16_t* name) override {
    // Answers to the layout's name without being one, so code that asks by this name takes the row
    // for horizontal. Other names go to the base class.
    if (CUIString(u"HorizontalLayout") == name) return this;
    return CContainerUI::GetInterface(name);
  }
  void SetPos(RECT rect) override {
    // Calls the control's version and passes over the container's, because the items are placed by
    // the loop below.
    CControlUI::SetPos(rect);
    const int count = GetCount();
    for (int i = 0; i < count; ++i) {
      // Integer division: a row 300 wide with three items gives 100 each, at 0, 100 and 200. With
      // 301 the last pixel stays unused. An empty row never gets here, so count is not 0.
      const int width = (rect.right - rect.left) / count;
      GetItemAt(i)->SetPos(RECT{rect.left + i * width, rect.top, rect.left + (i + 1) * width, rect.bottom});
    }
  }
};

// A control that a test steers: what is put in data is laid over the control's own record, and
// each action asked of it is kept in actions.
class ProbeUI : public CControlUI {
 public:
  void GetAccessibleNodeData(AxNodeData* out) override {
    // The control's own record comes first, so that the test's entries are applied on top of it.
    CControlUI::GetAccessibleNodeData(out);
    // Role 0 means the test set none and the control's own role stays.
    if (data.role) out->role = data.role;
    // State bits are added only; a test cannot take away one the control sets itself.
    out->state |= data.state;
    for (const auto& [key, text] : data.stringAttributes) {
      // Name and value go through their setters, while other strings are appended as they are.
      if (key == kAxName)
        out->SetName(text);
      else if (key == kAxValue)
        out->SetValue(text);
      else
        out->stringAttributes.emplace_back(key, text);
    }
    for (const auto& [key, value] : data.intAttributes) out->SetInt(key, value);
    if (data.GetFlag(1)) out->SetFlag();
    if (data.HasIntList(1)) out->SetIntList(data.GetIntList(1));
  }
  bool DoAccessibleAction(const AxActionData& action) override {
    // Recorded before answering, so a refused action shows up in the list too.
    actions.push_back(action);
    return answer;
  }
  AxNodeData data;
  std::vector<AxActionData> actions;
  bool answer = true;
};

// Row and Probe are made by AxWindow::CreateControl. The odd capital in "Pushbutton" matters: role
// names are compared exactly, so this one is unknown. The field "secret" has both a text and the
// password flag.
constexpr char kAxMarkup[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200">
  <VerticalLayout name="root">
    <Row name="row" height="40">
      <Button name="b1" text="One"/>
      <Button name="b2" text="Two"/>
      <Button name="b3" text="Three"/>
    </Row>
    <Label name="label" text="Hello" height="30"/>
    <Button name="ok" text="OK" height="30" accessibilityrole="Pushbutton"/>
    <Probe name="probe" height="40"/>
    <RichEdit name="edit" height="30"/>
    <RichEdit name="secret" height="30" password="true" text="hunter2"/>
  </VerticalLayout>
</Window>)";

class AxWindow : public WindowImplBase {
 public:
  const char16_t* GetWindowClassName() const override { return u"VantelAxTestWindow"; }
  const char16_t* GetSkinFolder() override { return u""; }
  const char16_t* GetSkinFile() override { return u"Plenko\\ax.xml"; }
  CControlUI* CreateControl(const char16_t* className) override {
    const CUIString name(className);
    if (name == u"Row") return new RowUI;
    if (name == u"Probe") return new ProbeUI;
    return nullptr;
  }
  template <typename T = CControlUI>
  T* find(const char16_t* name) {
    // The cast is unchecked: T must be the control's real class or a base of it. A name that is
    // not found gives null.
    return static_cast<T*>(manager_.FindControlByName(name));
  }
};

// Shows one AxWindow per test and owns the references its helpers collect in held_, so tests need
// not release those themselves.
class AxTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    setTestDpi(96);
    ASSERT_EQ(skin_.addXml("ax.xml", kAxMarkup), "");
    // The skin has to be in place before the window is created from its markup.
    ASSERT_EQ(skin_.install(), "");
    hwnd_ = window_.Create(0, u"Accessible window", platform::window::WS_POPUP | platform::window::WS_VISIBLE, 0, 0, 0,
                           300, 200);
    ASSERT_NE(hwnd_, 0u);
    pump();
    // Creating and showing the window may raise events of its own; a test should see only those it
    // causes.
    platform::accessibility::clearRecordedWinEvents();
  }
  void TearDown() override {
    // References are dropped while the window still exists, before it is destroyed.
    for (com::IUnknown* held : held_) held->Release();
    held_.clear();
    // A test may have destroyed the window already.
    if (platform::window::IsWindow(hwnd_)) platform::window::DestroyWindow(hwnd_);
    pump();
    ManagerTest::TearDown();
  }

  // The window's client object as a client gets it, through WM_GETOBJECT;
  // released at the end of the test.
  com::IAccessible* clientObject() {
    const LRESULT result =
        platform::window::SendMessageW(hwnd_, platform::window::WM_GETOBJECT, 0, LPARAM(com::OBJID_CLIENT));
    com::IAccessible* object = nullptr;
    EXPECT_EQ(
        platform::accessibility::ObjectFromLresult(result, com::IID_IAccessible, 0, reinterpret_cast<void**>(&object)),
        com::S_OK);
    if (object) held_.push_back(object);
    return object;
  }
  // A dispatch answer as an IAccessible (held until the end of the test).
  com::IAccessible* hold(com::IDispatch* dispatch) {
    if (!dispatch) return nullptr;
    com::IAccessible* object = nullptr;
    dispatch->QueryInterface(com::IID_IAccessible, reinterpret_cast<void**>(&object));
    // Takes over the caller's reference: QueryInterface has added one for the new pointer, so the
    // old one is given back. The caller must not use dispatch afterwards.
    dispatch->Release();
    if (object) held_.push_back(object);
    return object;
  }
  com::IAccessible* hold(com::VARIANT& v) {
    if (v.vt != com::VT_DISPATCH) return nullptr;
    com::IDispatch* d = v.pdispVal;
    // The variant gives up its reference to hold(), so clearing it later cannot release the object
    // twice. A variant of another type is left as it is.
    v.vt = com::VT_EMPTY;
    return hold(d);
  }
  // The node of a named control, as its client would hold it.
  template <typename I = com::IAccessible>
  I* nodeOf(const char16_t* name, const com::IID& iid = com::IID_IAccessible) {
    clientObject();  // clients come to controls through the root
    // The control's unique id stands where clientObject() passes OBJID_CLIENT. The name must
    // exist, as the result of find is used unchecked.
    const LRESULT result = platform::window::SendMessageW(hwnd_, platform::window::WM_GETOBJECT, 0,
                                                          LPARAM(window_.find(name)->GetAccessibleUniqueId()));
    I* object = nullptr;
    EXPECT_EQ(platform::accessibility::ObjectFromLresult(result, iid, 0, reinterpret_cast<void**>(&object)), com::S_OK);
    if (object) held_.push_back(object);
    return object;
  }
  static std::u16string nameOf(com::IAccessible* object) {
    // Keeps a missing object apart from an object with an empty name.
    if (!object) return u"(none)";
    com::BSTR name = nullptr;
    object->get_accName(com::MakeI4(0), &name);
    // Takes the length from the BSTR, so a zero character inside the name would not cut it short.
    std::u16string text = name ? std::u16string(name, com::SysStringLen(name)) : u"";
    com::SysFreeString(name);
    return text;
  }
  POINT screen(int x, int y) const {
    POINT p{x, y};
    platform::window::ClientToScreen(hwnd_, &p);
    return p;
  }

  TestSkin skin_;
  AxWindow window_;
  HWND hwnd_ = 0;
  // One reference for each entry, released in TearDown.
  std::vector<com::IUnknown*> held_;
};

}  // namespace UiLib::testing

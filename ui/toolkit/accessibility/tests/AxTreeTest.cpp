// The accessibility tree of a window built from markup, as a client sees it
// through WM_GETOBJECT: the root and its one child, child counts, roles and
// states, navigation and hit tests as tables, owners and their ids, events
// and detached nodes.
#include <gtest/gtest.h>

#include "platform/window/WindowConstants.h"
#include "ui/toolkit/accessibility/tests/AxFixture.h"

namespace UiLib::testing {
namespace {

using namespace platform::com;
namespace pa = platform::accessibility;

// Child ids count from 1, and 0 means the object itself. With one child, id 1 answers and id 2 is
// an invalid argument rather than an empty result.
TEST_F(AxTest, ClientRootHasTheRootControlAsItsOneChild) {
  IAccessible* root = clientObject();
  ASSERT_NE(root, nullptr);
  // Starts at a value no count can have, so the 1 below must come from the call.
  LONG count = -1;
  EXPECT_EQ(root->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  VARIANT role;
  EXPECT_EQ(root->get_accRole(MakeI4(0), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_CLIENT);
  // The root owner's data has no name: the standard client object's title.
  EXPECT_EQ(nameOf(root), u"Accessible window");
  RECT window{};
  platform::window::GetWindowRect(hwnd_, &window);
  LONG x, y, w, h;
  EXPECT_EQ(root->accLocation(&x, &y, &w, &h, MakeI4(0)), S_OK);
  // accLocation answers left, top, width and height, while the window rectangle holds four edges,
  // so the edges are turned into sizes before the two are compared.
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}),
            (std::vector<LONG>{window.left, window.top, window.right - window.left, window.bottom - window.top}));
  IDispatch* parent = nullptr;
  EXPECT_EQ(root->get_accParent(&parent), S_FALSE);

  IDispatch* first = nullptr;
  ASSERT_EQ(root->get_accChild(MakeI4(1), &first), S_OK);
  IAccessible* layout = hold(first);
  EXPECT_EQ(layout->get_accChildCount(&count), S_OK);
  EXPECT_EQ(count, 6);
  IDispatch* up = nullptr;
  ASSERT_EQ(layout->get_accParent(&up), S_OK);
  IAccessible* back = hold(up);
  EXPECT_EQ(back, root);  // the same object: the window's root node
  EXPECT_EQ(root->get_accChild(MakeI4(2), &first), E_INVALIDARG);
  // A child id has to be a VT_I4 variant; a string variant is refused whatever it holds.
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  EXPECT_EQ(root->get_accChild(text, &first), E_INVALIDARG);
}

TEST_F(AxTest, ControlsAnswerRoleStateNameAndValue) {
  // Without a focus control no row of the table can pick up STATE_SYSTEM_FOCUSED, so the states
  // can be compared whole rather than bit by bit.
  window_.GetManager().SetFocus(nullptr);
  struct Case {
    const char16_t* control;
    LONG role;
    LONG state;
    std::u16string name;
  } cases[] = {
      {u"b1", ROLE_SYSTEM_PUSHBUTTON, STATE_SYSTEM_FOCUSABLE, u"One"},
      {u"label", ROLE_SYSTEM_STATICTEXT, STATE_SYSTEM_FOCUSABLE, u"Hello"},
      // "Pushbutton" is no role name (case counts): pane.
      {u"ok", ROLE_SYSTEM_PANE, STATE_SYSTEM_FOCUSABLE, u"OK"},
      {u"row", ROLE_SYSTEM_PANE, STATE_SYSTEM_FOCUSABLE, u""},
  };
  for (const Case& c : cases) {
    IAccessible* node = nodeOf(c.control);
    ASSERT_NE(node, nullptr);
    VARIANT role, state;
    EXPECT_EQ(node->get_accRole(MakeI4(0), &role), S_OK);
    // Prints the code of the name's first letter to tell the rows apart: 98 for "b1", 108 for
    // "label", 111 for "ok" and 114 for "row".
    EXPECT_EQ(role.lVal, c.role) << int(c.control[0]);
    EXPECT_EQ(node->get_accState(MakeI4(0), &state), S_OK);
    EXPECT_EQ(state.lVal, c.state);
    EXPECT_EQ(nameOf(node), c.name);
    // Both pointers start as non-null, so finding value null afterwards shows that the call
    // cleared it even though it answered S_FALSE.
    BSTR value = reinterpret_cast<BSTR>(1), description = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(node->get_accValue(MakeI4(0), &value), S_FALSE);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(node->get_accDescription(MakeI4(0), &description), S_FALSE);
  }
  // A disabled control is not focusable; the focus control is focused.
  window_.find(u"b2")->SetEnabled(false);
  VARIANT state;
  nodeOf(u"b2")->get_accState(MakeI4(0), &state);
  EXPECT_EQ(state.lVal, 0);
  window_.GetManager().SetFocus(window_.find(u"b3"));
  nodeOf(u"b3")->get_accState(MakeI4(0), &state);
  EXPECT_EQ(state.lVal, STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_FOCUSED);
  // No control acts on the default action.
  EXPECT_EQ(nodeOf(u"b1")->accDoDefaultAction(MakeI4(0)), S_FALSE);
}

// The row answers for its buttons through their child ids: 1 to 3 are b1 to b3 and 0 is the row
// itself. Name, role, state and location each take such an id, while accSelect takes only 0 here.
TEST_F(AxTest, ChildIdsAddressChildren) {
  IAccessible* row = nodeOf(u"row");
  BSTR name = nullptr;
  ASSERT_EQ(row->get_accName(MakeI4(2), &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Two");
  SysFreeString(name);
  // One past the last button: the name query answers S_FALSE here, not E_INVALIDARG.
  EXPECT_EQ(row->get_accName(MakeI4(4), &name), S_FALSE);
  VARIANT role;
  EXPECT_EQ(row->get_accRole(MakeI4(3), &role), S_OK);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_PUSHBUTTON);
  // Disabling b2 separates the two answers below: id 2 reports the button's own state, now 0, and
  // id 0 still reports a focusable row.
  window_.find(u"b2")->SetEnabled(false);
  VARIANT state;
  EXPECT_EQ(row->get_accState(MakeI4(2), &state), S_OK);
  EXPECT_EQ(state.lVal, 0);
  EXPECT_EQ(row->get_accState(MakeI4(0), &state), S_OK);
  EXPECT_EQ(state.lVal, STATE_SYSTEM_FOCUSABLE);
  LONG x, y, w, h;
  EXPECT_EQ(row->accLocation(&x, &y, &w, &h, MakeI4(2)), S_OK);
  // The buttons are 100 wide and 40 high and stand side by side, so the second starts at x = 100
  // in the window. The location is in screen coordinates, hence the conversion.
  const POINT at = screen(100, 0);
  EXPECT_EQ((std::vector<LONG>{x, y, w, h}), (std::vector<LONG>{at.x, at.y, 100, 40}));
  // Three different answers: the focus flag on the object itself is accepted without effect as
  // S_FALSE, another flag is an invalid argument, and so is a child id, even with the focus flag.
  EXPECT_EQ(row->accSelect(SELFLAG_TAKEFOCUS, MakeI4(0)), S_FALSE);
  EXPECT_EQ(row->accSelect(4, MakeI4(0)), E_INVALIDARG);
  EXPECT_EQ(row->accSelect(SELFLAG_TAKEFOCUS, MakeI4(1)), E_INVALIDARG);
}

// Navigation from a node itself (start 0) to its siblings. NEXT and PREVIOUS work in either
// layout, while the four arrow directions work only along the axis of the parent. Finding nothing
// is still S_OK here, with an empty variant.
TEST_F(AxTest, NavigationFollowsTheLayoutDirection) {
  const LONG kNone = -1;
  struct Case {
    const char16_t* from;
    LONG direction;
    const char16_t* to;  // null: VT_EMPTY with S_OK
  } cases[] = {
      // Horizontal row: left and right move, up and down do not.
      {u"b2", NAVDIR_LEFT, u"One"},
      {u"b2", NAVDIR_RIGHT, u"Three"},
      {u"b2", NAVDIR_UP, nullptr},
      {u"b2", NAVDIR_DOWN, nullptr},
      {u"b1", NAVDIR_LEFT, nullptr},
      {u"b3", NAVDIR_NEXT, nullptr},
      {u"b3", NAVDIR_PREVIOUS, u"Two"},
      {u"b1", NAVDIR_NEXT, u"Two"},
      // Vertical layout: up and down move, left and right do not.
      {u"label", NAVDIR_UP, u""},  // the row, which has no name
      {u"label", NAVDIR_DOWN, u"OK"},
      {u"label", NAVDIR_LEFT, nullptr},
      {u"label", NAVDIR_RIGHT, nullptr},
      {u"label", NAVDIR_NEXT, u"OK"},
      {u"row", NAVDIR_PREVIOUS, nullptr},
  };
  (void)kNone;
  for (const Case& c : cases) {
    IAccessible* node = nodeOf(c.from);
    VARIANT end;
    ASSERT_EQ(node->accNavigate(c.direction, MakeI4(0), &end), S_OK) << int(c.from[0]) << " " << c.direction;
    if (!c.to) {
      // Narrows the first two letters of the name for the message, "la" for "label"; each name in
      // the table has at least two.
      EXPECT_EQ(end.vt, VT_EMPTY) << std::string(c.from, c.from + 2) << " " << c.direction;
      continue;
    }
    ASSERT_EQ(end.vt, VT_DISPATCH) << std::string(c.from, c.from + 2) << " " << c.direction;
    EXPECT_EQ(nameOf(hold(end)), c.to);
  }
}

// Here the parent is asked and the start is a child id. Unlike a start of 0, a start at a child
// with no neighbour in that direction answers S_FALSE. First and last child can be asked only from
// the object itself, and an unknown direction such as 9 is S_FALSE.
TEST_F(AxTest, NavigationAmongChildIds) {
  IAccessible* layout = nodeOf(u"root");
  struct Case {
    LONG direction;
    LONG start;
    HRESULT hr;
    const char16_t* to;
  } cases[] = {
      {NAVDIR_FIRSTCHILD, 0, S_OK, u""},  // the row
      {NAVDIR_LASTCHILD, 0, S_OK, u""},   // the password field: no name from its text
      {NAVDIR_FIRSTCHILD, 1, E_INVALIDARG, nullptr},
      {NAVDIR_NEXT, 2, S_OK, u"OK"},
      {NAVDIR_DOWN, 1, S_OK, u"Hello"},
      {NAVDIR_PREVIOUS, 3, S_OK, u"Hello"},
      {NAVDIR_UP, 1, S_FALSE, nullptr},
      {NAVDIR_NEXT, 6, S_FALSE, nullptr},
      {NAVDIR_LEFT, 2, S_FALSE, nullptr},
      {9, 0, S_FALSE, nullptr},
  };
  // For example, NEXT from 2 gives child 3, "OK", and PREVIOUS from 3 gives child 2, "Hello". NEXT
  // from 6 runs off the end, since the layout has six children.
  for (const Case& c : cases) {
    VARIANT end;
    EXPECT_EQ(layout->accNavigate(c.direction, MakeI4(c.start), &end), c.hr) << c.direction << " " << c.start;
    if (c.to) {
      ASSERT_EQ(end.vt, VT_DISPATCH);
      EXPECT_EQ(nameOf(hold(end)), c.to);
    } else {
      // The variant must come back empty after S_FALSE and E_INVALIDARG too, so a caller can read
      // its type without looking at the result first.
      EXPECT_EQ(end.vt, VT_EMPTY);
    }
  }
  // A row of two buttons after hiding one: NEXT from child 2 of 2 is nothing.
  window_.find(u"b3")->SetVisible(false);
  // A hidden control is not counted among the children, so b3 no longer follows b2 and child 2 is
  // the last one.
  IAccessible* row = nodeOf(u"row");
  VARIANT end;
  EXPECT_EQ(row->accNavigate(NAVDIR_NEXT, MakeI4(2), &end), S_FALSE);
}

// Points are given relative to the window's content and turned into screen coordinates for the
// call. The edges are half open: y = 39 still hits the 40 high row, while x = 300 is already
// outside the 300 wide layout. The nearest named control is returned, such as a button, not the
// row that holds it.
TEST_F(AxTest, HitTestsDescendToTheControlUnderThePoint) {
  IAccessible* layout = nodeOf(u"root");
  struct Case {
    int x, y;
    HRESULT hr;
    const char16_t* hit;  // "self" for CHILDID_SELF
  } cases[] = {
      {50, 20, S_OK, u"One"}, {150, 20, S_OK, u"Two"}, {250, 39, S_OK, u"Three"},  {10, 50, S_OK, u"Hello"},
      {10, 80, S_OK, u"OK"},  {150, 185, S_OK, u""},   {-5, 10, S_FALSE, nullptr}, {300, 10, S_FALSE, nullptr},
  };
  for (const Case& c : cases) {
    const POINT p = screen(c.x, c.y);
    VARIANT hit;
    // The result is asserted because the checks below read the variant, whose type depends on it.
    ASSERT_EQ(layout->accHitTest(p.x, p.y, &hit), c.hr) << c.x << "," << c.y;
    if (!c.hit) {
      EXPECT_EQ(hit.vt, VT_EMPTY);
    } else if (std::u16string(c.hit) == u"self") {
      EXPECT_EQ(hit.vt, VT_I4);
      EXPECT_EQ(hit.lVal, CHILDID_SELF);
    } else {
      ASSERT_EQ(hit.vt, VT_DISPATCH) << c.x << "," << c.y;
      EXPECT_EQ(nameOf(hold(hit)), c.hit);
    }
  }
}

// Selection is answered as a child id, and focus as either an object or CHILDID_SELF, depending on
// which node is asked.
TEST_F(AxTest, SelectionAndFocus) {
  auto* probe = window_.find<ProbeUI>(u"probe");
  IAccessible* node = nodeOf(u"probe");
  VARIANT selection;
  EXPECT_EQ(node->get_accSelection(&selection), S_FALSE);  // no index at all
  // An index of -1 means nothing is selected and must give the same S_FALSE as an index that was
  // never set.
  probe->data.SetInt(kAxSelectedChild, -1);
  EXPECT_EQ(node->get_accSelection(&selection), S_FALSE);
  EXPECT_EQ(selection.vt, VT_EMPTY);
  // The stored index counts from 0 and the child id from 1, so index 3 comes back as 4.
  probe->data.SetInt(kAxSelectedChild, 3);
  ASSERT_EQ(node->get_accSelection(&selection), S_OK);
  EXPECT_EQ(selection.vt, VT_I4);
  EXPECT_EQ(selection.lVal, 4);

  IAccessible* root = clientObject();
  VARIANT focus;
  window_.GetManager().SetFocus(nullptr);
  EXPECT_EQ(root->get_accFocus(&focus), S_FALSE);
  window_.GetManager().SetFocus(probe);
  ASSERT_EQ(root->get_accFocus(&focus), S_OK);
  ASSERT_EQ(focus.vt, VT_DISPATCH);
  // The root hands out the very node the test already has, not a second object for the same
  // control, so clients can compare pointers.
  EXPECT_EQ(hold(focus), node);
  platform::window::SetFocus(hwnd_);
  // Asked of the focused control itself, the answer is the id 0 in a VT_I4, where the root above
  // gave an object.
  ASSERT_EQ(node->get_accFocus(&focus), S_OK);
  EXPECT_EQ(focus.vt, VT_I4);
  EXPECT_EQ(focus.lVal, CHILDID_SELF);
}

// Hiding and showing the label is done twice, before and after a client asks for the root object.
// Only the second time may leave events behind.
TEST_F(AxTest, EventsFlowOnlyOnceAClientAskedForTheRoot) {
  CControlUI* label = window_.find(u"label");
  label->SetVisible(false);
  label->SetVisible(true);
  EXPECT_TRUE(pa::recordedWinEvents().empty());
  // Hidden, the label left its parent's children at once.
  label->SetVisible(false);
  // Called for its effect alone: asking for the root is what turns the events on.
  clientObject();
  IAccessible* layout = nodeOf(u"root");
  LONG count = 0;
  layout->get_accChildCount(&count);
  EXPECT_EQ(count, 5);
  // Empties the record so that the comparison below sees just the show and the hide that follow.
  pa::clearRecordedWinEvents();
  label->SetVisible(true);
  label->SetVisible(false);
  const int id = label->GetAccessibleUniqueId();
  // An id of 0 would mean the label has no owner, and the events and the WM_GETOBJECT request
  // below could not name it.
  ASSERT_GT(id, 0);
  // The control's unique id travels as the object id, with 0 as the child id, in the order show
  // and then hide.
  const std::vector<pa::WinEvent> expected{{EVENT_OBJECT_SHOW, hwnd_, id, 0}, {EVENT_OBJECT_HIDE, hwnd_, id, 0}};
  EXPECT_EQ(pa::recordedWinEvents(), expected);
  // The event's object id leads a client back to the label's node.
  const LRESULT result = platform::window::SendMessageW(hwnd_, platform::window::WM_GETOBJECT, 0, LPARAM(id));
  IAccessible* node = nullptr;
  // The node obtained here carries a reference of its own, which is given back by the Release
  // below.
  ASSERT_EQ(pa::ObjectFromLresult(result, IID_IAccessible, 0, reinterpret_cast<void**>(&node)), S_OK);
  EXPECT_EQ(nameOf(node), u"Hello");
  node->Release();
  // An id no control has goes to the default processing.
  EXPECT_EQ(platform::window::SendMessageW(hwnd_, platform::window::WM_GETOBJECT, 0, LPARAM(0x7FFFFFF0)), 0);
}

// A client may keep a node longer than its control lives. After the control is removed the node
// still exists and can be called, but its answers are RPC_E_DISCONNECTED and its out values are
// cleared.
TEST_F(AxTest, OwnersGoWithTheirControlsAndTheirNodesDisconnect) {
  IAccessible* node = nodeOf(u"b2");
  CControlUI* b2 = window_.find(u"b2");
  // Read while b2 is still in the tree; the checks after the removal use only this number and the
  // node.
  const int id = b2->GetAccessibleUniqueId();
  ASSERT_NE(window_.GetManager().FindControlKey(id), nullptr);
  ASSERT_TRUE(window_.find<RowUI>(u"row")->Remove(b2));
  pump();
  EXPECT_EQ(window_.GetManager().FindControlKey(id), nullptr);
  BSTR name = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(node->get_accName(MakeI4(0), &name), RPC_E_DISCONNECTED);
  EXPECT_EQ(name, nullptr);
  IDispatch* parent = nullptr;
  EXPECT_EQ(node->get_accParent(&parent), RPC_E_DISCONNECTED);
  // Starts at 7 so that the 0 below proves the failing call wrote to it.
  LONG count = 7;
  EXPECT_EQ(node->get_accChildCount(&count), RPC_E_DISCONNECTED);
  EXPECT_EQ(count, 0);
  IServiceProvider* services = nullptr;
  // The detached node still gives out its service provider, but it no longer offers an enumeration
  // of children.
  ASSERT_EQ(node->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)), S_OK);
  services->Release();
  IEnumVARIANT* items = nullptr;
  EXPECT_EQ(node->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items)), E_NOINTERFACE);
  // The row now has two children; the freed id is no key any more.
  LONG rowCount = 0;
  nodeOf(u"row")->get_accChildCount(&rowCount);
  EXPECT_EQ(rowCount, 2);
}

TEST_F(AxTest, ControlWithoutManagerHasNoOwner) {
  // Never added to a window, so it has no manager to register an owner with. Its id is then 0,
  // which is why the other tests ask for an id above 0.
  RowUI loose;
  EXPECT_EQ(loose.GetAccessibleUniqueId(), 0);
  EXPECT_EQ(loose.GetAxControl(), nullptr);
}

TEST_F(AxTest, IAccessible2AndServices) {
  auto* probe = window_.find<ProbeUI>(u"probe");
  probe->data.role = kAxRoleTextField;
  probe->data.SetStateBit(kAxStateEditable);
  probe->data.SetStateBit(kAxStateMultiLine);
  probe->data.SetFlag();
  IAccessible2* node = nodeOf<IAccessible2>(u"probe", IID_IAccessible2);
  ASSERT_NE(node, nullptr);
  LONG role = 0, id = 0;
  EXPECT_EQ(node->role(&role), S_OK);
  EXPECT_EQ(role, ROLE_SYSTEM_TEXT);
  AccessibleStates states = 0;
  EXPECT_EQ(node->get_states(&states), S_OK);
  // Each state bit set on the probe comes out as its own IAccessible2 flag, and no further flag
  // may be added.
  EXPECT_EQ(states, IA2_STATE_MULTI_LINE | IA2_STATE_EDITABLE);
  EXPECT_EQ(node->get_uniqueID(&id), S_OK);
  EXPECT_EQ(id, probe->GetAccessibleUniqueId());
  HWND window = 0;
  EXPECT_EQ(node->get_windowHandle(&window), S_OK);
  EXPECT_EQ(window, hwnd_);
  EXPECT_EQ(node->get_windowHandle(nullptr), E_INVALIDARG);
  BSTR attributes = nullptr;
  EXPECT_EQ(node->get_attributes(&attributes), S_OK);
  ASSERT_NE(attributes, nullptr);
  EXPECT_EQ(std::u16string(attributes), u"text-model:a1;");
  SysFreeString(attributes);
  // The role variable merely serves as a valid place for the count, so the refusal cannot come
  // from a null pointer.
  EXPECT_EQ(node->get_nRelations(&role), E_NOTIMPL);

  IServiceProvider* services = nullptr;
  ASSERT_EQ(node->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)), S_OK);
  // Each of the four service ids leads to the same node, and the second argument picks the
  // interface returned. Every success hands over a reference, released in each round.
  for (const IID& service : {IID_IAccessible, IID_IAccessible2, IID_IAccessibleText, IID_IAccessibleEx}) {
    IUnknown* out = nullptr;
    EXPECT_EQ(services->QueryService(service, IID_IAccessibleText, reinterpret_cast<void**>(&out)), S_OK);
    ASSERT_NE(out, nullptr);
    out->Release();
  }
  IUnknown* out = reinterpret_cast<IUnknown*>(1);
  // The service id decides: IID_IDispatch is refused although the interface asked for with it is
  // one the node has. The out pointer starts non-null to show that it is cleared.
  EXPECT_EQ(services->QueryService(IID_IDispatch, IID_IAccessible, reinterpret_cast<void**>(&out)), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  services->Release();
}

}  // namespace
}  // namespace UiLib::testing

namespace UiLib::testing {
namespace {

using namespace platform::com;

// The break counts as one character: "Hello" takes 0 to 4, the break is 5 and "world" takes 6 to
// 10, which makes 11 in all.
TEST_F(AxTest, RichEditAnswersTheTextInterface) {
  window_.find(u"edit")->SetText(u"Hello\rworld");
  IAccessible* edit = nodeOf(u"edit");
  VARIANT role, state;
  edit->get_accRole(MakeI4(0), &role);
  EXPECT_EQ(role.lVal, ROLE_SYSTEM_TEXT);
  BSTR value = nullptr;
  ASSERT_EQ(edit->get_accValue(MakeI4(0), &value), S_OK);
  EXPECT_EQ(std::u16string(value), u"Hello\rworld");
  SysFreeString(value);
  IAccessibleText* text = nodeOf<IAccessibleText>(u"edit", IID_IAccessibleText);
  LONG n = 0, start = 0, end = 0;
  EXPECT_EQ(text->get_nCharacters(&n), S_OK);
  EXPECT_EQ(n, 11);
  BSTR line = nullptr;
  // Offset 8 lies in the second line, so the range is 6 to 11, with the end one past the last
  // character and the break left out.
  ASSERT_EQ(text->get_textAtOffset(8, IA2_TEXT_BOUNDARY_LINE, &start, &end, &line), S_OK);
  EXPECT_EQ(std::u16string(line), u"world");
  EXPECT_EQ((std::pair<LONG, LONG>{start, end}), (std::pair<LONG, LONG>{6, 11}));
  SysFreeString(line);
  IAccessible2* edit2 = nodeOf<IAccessible2>(u"edit", IID_IAccessible2);
  BSTR attributes = nullptr;
  edit2->get_attributes(&attributes);
  // A string built from a null pointer is undefined behaviour, so a missing answer is compared as
  // an empty one and fails normally.
  EXPECT_EQ(std::u16string(attributes ? attributes : u""), u"text-model:a1;");
  SysFreeString(attributes);

  // The password field: protected, no value, no text.
  IAccessible* secret = nodeOf(u"secret");
  EXPECT_EQ(secret->get_accValue(MakeI4(0), &value), S_FALSE);
  EXPECT_EQ(nameOf(secret), u"");
  secret->get_accState(MakeI4(0), &state);
  // Only this bit is tested, since the field may have other states as well.
  EXPECT_TRUE(state.lVal & STATE_SYSTEM_PROTECTED);
  IAccessibleText* hidden = nodeOf<IAccessibleText>(u"secret", IID_IAccessibleText);
  // The text interface is still offered, but it reports a length of 0 with S_OK instead of
  // failing.
  EXPECT_EQ(hidden->get_nCharacters(&n), S_OK);
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace UiLib::testing

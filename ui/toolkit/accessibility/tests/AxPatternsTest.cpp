// The UI Automation side and the text interface of a node: the Invoke and
// Scroll patterns (with the positions they ask the control for) and
// IAccessibleText over a probe whose node data a test sets.
#include <gtest/gtest.h>

#include <climits>

#include "ui/toolkit/accessibility/tests/AxFixture.h"

namespace UiLib::testing {
namespace {

using namespace platform::com;

// Adds shortcuts to the node of "probe" and fills its data. Because the node asks its control
// afresh, a test can change probe_->data after it has fetched an interface and see the change
// through it.
class AxPatterns : public AxTest {
 protected:
  void SetUp() override {
    AxTest::SetUp();
    // Borrowed from the window, which has to exist first.
    probe_ = window_.find<ProbeUI>(u"probe");
  }
  IRawElementProviderSimple* provider(const char16_t* name) {
    return nodeOf<IRawElementProviderSimple>(name, IID_IRawElementProviderSimple);
  }
  // Gives null when the probe has no scroll range, so set one beforehand. The reference goes to
  // held_ and must not be released by the test.
  IScrollProvider* scroller() {
    IUnknown* pattern = nullptr;
    EXPECT_EQ(provider(u"probe")->GetPatternProvider(UIA_ScrollPatternId, &pattern), S_OK);
    if (!pattern) return nullptr;
    held_.push_back(pattern);
    return static_cast<IScrollProvider*>(pattern);
  }
  IAccessibleText* text() { return nodeOf<IAccessibleText>(u"probe", IID_IAccessibleText); }
  // The probe's text with its caret, selection and line starts.
  void setText(const char16_t* value, int caret, int start, int end, std::vector<int> lines = {}) {
    probe_->data.role = kAxRoleTextField;
    probe_->data.SetValue(value);
    probe_->data.SetInt(kAxCaret, caret);
    probe_->data.SetInt(kAxSelectionStart, start);
    probe_->data.SetInt(kAxSelectionEnd, end);
    // An empty list leaves earlier line starts in place; a test that wants none clears
    // intListAttributes itself.
    if (!lines.empty()) probe_->data.SetIntList(lines);
  }
  static std::u16string take(BSTR& s) {
    // Keeps a null string apart from an empty one, which the tables below rely on: the end of the
    // text gives an empty string, a refused offset gives "(null)".
    std::u16string out = s ? std::u16string(s, SysStringLen(s)) : u"(null)";
    SysFreeString(s);
    // Nulled after freeing, so the same variable can serve the next call.
    s = nullptr;
    return out;
  }

  ProbeUI* probe_ = nullptr;
};

TEST_F(AxPatterns, InvokeOnlyForInvokableRoles) {
  struct Case {
    int role;
    bool invokable;
  } cases[] = {{4, true},  {9, true},  {36, true},  {37, true},  {40, true},  {44, true},  {56, true},
               {57, true}, {62, true}, {55, false}, {43, false}, {61, false}, {10, false}, {35, false}};
  for (const Case& c : cases) {
    probe_->data.role = c.role;
    IUnknown* pattern = nullptr;
    // A role without the pattern is no error: the call still succeeds and only the pointer stays
    // null.
    EXPECT_EQ(provider(u"probe")->GetPatternProvider(UIA_InvokePatternId, &pattern), S_OK);
    EXPECT_EQ(pattern != nullptr, c.invokable) << "role " << c.role;
    if (pattern) pattern->Release();
  }
  // A label has no Invoke pattern; a button's Invoke is the default action,
  // which no control acts on.
  IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
  // The pointer starts as a bogus 1, so finding null shows that the call itself wrote it.
  provider(u"label")->GetPatternProvider(UIA_InvokePatternId, &pattern);
  EXPECT_EQ(pattern, nullptr);
  provider(u"b1")->GetPatternProvider(UIA_InvokePatternId, &pattern);
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(static_cast<IInvokeProvider*>(pattern)->Invoke(), S_FALSE);
  pattern->Release();
  probe_->data.role = 4;
  provider(u"probe")->GetPatternProvider(UIA_InvokePatternId, &pattern);
  // Unlike the button, the probe answers true, and Invoke passes that on as S_OK.
  EXPECT_EQ(static_cast<IInvokeProvider*>(pattern)->Invoke(), S_OK);
  pattern->Release();
  // Just one, although the loop fetched many patterns: asking for a pattern performs no action,
  // and b1's Invoke went to another control.
  ASSERT_EQ(probe_->actions.size(), 1u);
  EXPECT_EQ(probe_->actions[0].action, 1);

  ProviderOptions options{};
  EXPECT_EQ(provider(u"probe")->get_ProviderOptions(&options), S_OK);
  EXPECT_EQ(options, 0x22);
  VARIANT value = MakeI4(3);
  EXPECT_EQ(provider(u"probe")->GetPropertyValue(30005, &value), S_OK);
  // The variant went in holding the number 3, so an empty one shows that it was overwritten.
  EXPECT_EQ(value.vt, VT_EMPTY);
}

TEST_F(AxPatterns, ScrollPercentagesAndTheAskedPositions) {
  IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
  provider(u"probe")->GetPatternProvider(UIA_ScrollPatternId, &pattern);
  EXPECT_EQ(pattern, nullptr);  // no scroll range: not scrollable
  probe_->data.SetInt(kAxScrollYMin, 0);
  probe_->data.SetInt(kAxScrollYMax, 480);
  probe_->data.SetInt(kAxScrollY, 120);
  IScrollProvider* scroll = scroller();
  ASSERT_NE(scroll, nullptr);
  double percent = -1;
  EXPECT_EQ(scroll->get_VerticalScrollPercent(&percent), S_OK);
  // 120 of a range from 0 to 480 is a quarter.
  EXPECT_DOUBLE_EQ(percent, 25.0);
  EXPECT_EQ(scroll->get_HorizontalScrollPercent(&percent), S_OK);
  // Without a horizontal range the position is 0 and, below, the view size is the full 100
  // percent.
  EXPECT_DOUBLE_EQ(percent, 0.0);
  double size = 0;
  EXPECT_EQ(scroll->get_VerticalViewSize(&size), S_OK);
  // The view's share of view plus range: 40 of 520, about 7.7 percent.
  EXPECT_DOUBLE_EQ(size, 100.0 * 40 / (40 + 480));  // the probe is 40 high
  EXPECT_EQ(scroll->get_HorizontalViewSize(&size), S_OK);
  EXPECT_DOUBLE_EQ(size, 100.0);
  BOOL can = -1;
  EXPECT_EQ(scroll->get_VerticallyScrollable(&can), S_OK);
  EXPECT_EQ(can, 1);
  EXPECT_EQ(scroll->get_HorizontallyScrollable(&can), S_OK);
  EXPECT_EQ(can, 0);

  // Half of 480, so the probe is asked for y = 240, checked below as the first action.
  EXPECT_EQ(scroll->SetScrollPercent(0, 50), S_OK);
  // The probe records actions but does not move, so all steps below start from 100 and do not add
  // up. Each increment or decrement, small or large, changes it by 40.
  probe_->data.SetInt(kAxScrollY, 100);
  struct Case {
    ScrollAmount vertical;
    int y;
  } steps[] = {{ScrollAmount_SmallIncrement, 140}, {ScrollAmount_SmallDecrement, 60}, {ScrollAmount_NoAmount, 100},
               {ScrollAmount_LargeIncrement, 140}, {ScrollAmount_LargeDecrement, 60}, {ScrollAmount(9), 100}};
  // The last case passes an amount outside the enum, which asks for the present position just as
  // NoAmount does.
  for (const Case& c : steps) EXPECT_EQ(scroll->Scroll(ScrollAmount_NoAmount, c.vertical), S_OK);
  // One from SetScrollPercent and one from each of the six steps; even a step of no amount asks
  // the control.
  ASSERT_EQ(probe_->actions.size(), 7u);
  EXPECT_EQ(probe_->actions[0].action, 3);
  EXPECT_EQ(probe_->actions[0].x, 0);
  EXPECT_EQ(probe_->actions[0].y, 240);
  for (size_t i = 0; i < std::size(steps); ++i) {
    // Shifted by one, since the first entry belongs to SetScrollPercent.
    EXPECT_EQ(probe_->actions[i + 1].action, 3);
    EXPECT_EQ(probe_->actions[i + 1].y, steps[i].y) << "step " << i;
  }
  // A scroll the control does not take fails.
  probe_->answer = false;
  EXPECT_EQ(scroll->Scroll(ScrollAmount_NoAmount, ScrollAmount_SmallIncrement), E_FAIL);
  EXPECT_EQ(scroll->SetScrollPercent(0, 10), E_FAIL);
}

TEST_F(AxPatterns, ScrollPatternMovesARealContainer) {
  // The root layout scrolls once its content outgrows it.
  auto* layout = window_.find<CContainerUI>(u"root");
  layout->SetAttribute(u"vscrollbar", u"true");
  // The fixed heights now add up to 560 in a window 200 high, so there is something to scroll once
  // pump() has run the layout.
  window_.find(u"probe")->SetFixedHeight(400);
  pump();
  ASSERT_GT(layout->GetScrollRange().cy, 0);
  IUnknown* pattern = nullptr;
  provider(u"root")->GetPatternProvider(UIA_ScrollPatternId, &pattern);
  ASSERT_NE(pattern, nullptr);
  auto* scroll = static_cast<IScrollProvider*>(pattern);
  EXPECT_EQ(scroll->SetScrollPercent(0, 50), S_OK);
  // The layout itself has moved here, where the probe only recorded the request.
  EXPECT_EQ(layout->GetScrollPos().cy, layout->GetScrollRange().cy / 2);
  EXPECT_EQ(scroll->Scroll(ScrollAmount_NoAmount, ScrollAmount_LargeIncrement), S_OK);
  // The large step starts from the middle and has to stop at the end of the range.
  EXPECT_EQ(layout->GetScrollPos().cy, layout->GetScrollRange().cy);  // clamped
  pattern->Release();
}

TEST_F(AxPatterns, BridgeAndRuntimeId) {
  IAccessibleEx* ex = nodeOf<IAccessibleEx>(u"probe", IID_IAccessibleEx);
  IAccessible* object = nullptr;
  LONG child = -1;
  ASSERT_EQ(ex->GetIAccessiblePair(&object, &child), S_OK);
  EXPECT_EQ(child, CHILDID_SELF);
  // An empty name and not "(none)" shows that a real object came back; the probe has no name of
  // its own.
  EXPECT_EQ(nameOf(object), u"");
  // This reference came straight from the call and is not in held_, so it is released here.
  object->Release();
  SAFEARRAY* id = nullptr;
  ASSERT_EQ(ex->GetRuntimeId(&id), S_OK);
  LONG first = 0, second = 0, at = 0;
  SafeArrayGetElement(id, &at, &first);
  at = 1;
  SafeArrayGetElement(id, &at, &second);
  // The runtime id has two parts: the marker that lets UI Automation add its own prefix, then the
  // control's unique id, which tells the nodes of a window apart.
  EXPECT_EQ(first, UiaAppendRuntimeId);
  EXPECT_EQ(second, probe_->GetAccessibleUniqueId());
  SafeArrayDestroy(id);
  IAccessibleEx* none = reinterpret_cast<IAccessibleEx*>(1);
  // Children have nodes of their own, so a child number gives no object, yet the call succeeds.
  EXPECT_EQ(ex->GetObjectForChild(1, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

TEST_F(AxPatterns, CaretWithoutSelection) {
  setText(u"0123456789", 5, 5, 5);
  IAccessibleText* t = text();
  LONG n = -1, start = -1, end = -1;
  EXPECT_EQ(t->get_nSelections(&n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(t->get_caretOffset(&n), S_OK);
  EXPECT_EQ(n, 5);
  // Start and end are both 5: the count above is 0, and asking for selection 0 is refused in the
  // same way.
  EXPECT_EQ(t->get_selection(0, &start, &end), E_INVALIDARG);
  EXPECT_EQ(t->get_nCharacters(&n), S_OK);
  EXPECT_EQ(n, 10);
  // Only the end moves, to 8. The interface fetched earlier sees it at once and reports the range
  // 5 to 8.
  probe_->data.SetInt(kAxSelectionEnd, 8);
  EXPECT_EQ(t->get_nSelections(&n), S_OK);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(t->get_selection(0, &start, &end), S_OK);
  EXPECT_EQ((std::pair<LONG, LONG>{start, end}), (std::pair<LONG, LONG>{5, 8}));
  EXPECT_EQ(t->get_selection(1, &start, &end), E_INVALIDARG);
  probe_->data.SetInt(kAxCaret, -1);
  // A negative caret still gives an answer, but S_FALSE in place of S_OK.
  EXPECT_EQ(t->get_caretOffset(&n), S_FALSE);
}

TEST_F(AxPatterns, TextAtOffsetAsATable) {
  // Two lines: "first\n" from 0, "second" from 6.
  setText(u"first\nsecond", 2, 0, 0, {0, 6});
  IAccessibleText* t = text();
  struct Case {
    LONG offset;
    IA2TextBoundaryType boundary;
    HRESULT hr;
    LONG start, end;
    const char16_t* text;
  } cases[] = {
      {0, IA2_TEXT_BOUNDARY_CHAR, S_OK, 0, 1, u"f"},
      {-2, IA2_TEXT_BOUNDARY_CHAR, S_OK, 2, 3, u"r"},   // the caret
      {-1, IA2_TEXT_BOUNDARY_CHAR, S_OK, 12, 13, u""},  // the length
      {3, IA2_TEXT_BOUNDARY_WORD, S_OK, 3, 4, u"s"},
      {3, IA2_TEXT_BOUNDARY_SENTENCE, S_FALSE, 0, 0, u"(null)"},
      {3, IA2_TEXT_BOUNDARY_PARAGRAPH, S_OK, 3, 4, u"first\nsecond"},
      {3, IA2_TEXT_BOUNDARY_ALL, S_OK, 3, 4, u"first\nsecond"},
      {2, IA2_TEXT_BOUNDARY_LINE, S_OK, 0, 6, u"first\n"},
      {9, IA2_TEXT_BOUNDARY_LINE, S_OK, 6, 12, u"second"},  // the last line runs to the end
      {13, IA2_TEXT_BOUNDARY_CHAR, S_OK, 0, 0, u"(null)"},
      {3, IA2TextBoundaryType(-1), S_OK, 0, 0, u"(null)"},
      {3, IA2TextBoundaryType(6), S_OK, 0, 0, u"(null)"},
      // Offsets below -2 would read before the text.
      {-3, IA2_TEXT_BOUNDARY_CHAR, E_INVALIDARG, 0, 0, u"(null)"},
      {INT_MIN, IA2_TEXT_BOUNDARY_ALL, E_INVALIDARG, 0, 0, u"(null)"},
  };
  for (const Case& c : cases) {
    // Starts at 99, so the zeros expected of refused calls must have been written by the call.
    LONG start = 99, end = 99;
    BSTR got = nullptr;
    EXPECT_EQ(t->get_textAtOffset(c.offset, c.boundary, &start, &end, &got), c.hr) << c.offset << "/" << c.boundary;
    // The extra parentheses keep the commas between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((std::pair<LONG, LONG>{start, end}), (std::pair<LONG, LONG>{c.start, c.end}))
        << c.offset << "/" << c.boundary;
    EXPECT_EQ(take(got), c.text) << c.offset << "/" << c.boundary;
  }
  // Without line starts there is no line.
  probe_->data.intListAttributes.clear();
  LONG start, end;
  BSTR got = nullptr;
  EXPECT_EQ(t->get_textAtOffset(2, IA2_TEXT_BOUNDARY_LINE, &start, &end, &got), S_FALSE);

  struct Range {
    LONG start, end;
    const char16_t* text;
  } ranges[] = {{0, 5, u"first"},  {6, 100, u"second"}, {4, 4, u"(null)"},
                {5, 2, u"(null)"}, {12, 14, u"(null)"}, {-1, 3, u"(null)"}};
  // The text has 12 units: 6 to 100 is cut at the end, while 12 to 14 starts past the last unit
  // and gives null. Every case succeeds, the reversed and the negative ones too.
  for (const Range& r : ranges) {
    EXPECT_EQ(t->get_text(r.start, r.end, &got), S_OK);
    EXPECT_EQ(take(got), r.text) << r.start << ".." << r.end;
  }
}

TEST_F(AxPatterns, PasswordFieldHandsOutNoText) {
  setText(u"secret", 6, 0, 0, {0});
  // Set after the text, which stays in the data: the node, not the control, has to hold it back.
  probe_->data.SetStateBit(kAxStateProtected);
  IAccessible* node = nodeOf(u"probe");
  BSTR value = nullptr;
  EXPECT_EQ(node->get_accValue(MakeI4(0), &value), S_FALSE);
  EXPECT_EQ(value, nullptr);
  VARIANT state;
  node->get_accState(MakeI4(0), &state);
  // The client still learns that the field is protected, only not what is in it.
  EXPECT_TRUE(state.lVal & STATE_SYSTEM_PROTECTED);
  IAccessibleText* t = text();
  LONG n = -1, start, end;
  EXPECT_EQ(t->get_nCharacters(&n), S_OK);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(t->get_text(0, 6, &value), S_OK);
  EXPECT_EQ(value, nullptr);
  // The hidden text counts as empty, so offset 0 equals its length and is still in range. The call
  // succeeds with an empty string, where get_text gave null.
  EXPECT_EQ(t->get_textAtOffset(0, IA2_TEXT_BOUNDARY_ALL, &start, &end, &value), S_OK);
  EXPECT_EQ(SysStringLen(value), 0u);
  SysFreeString(value);
}

}  // namespace
}  // namespace UiLib::testing

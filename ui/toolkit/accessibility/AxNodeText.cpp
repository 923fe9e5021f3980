// The node's IAccessible2 text interface, for edit-like nodes: the text is
// the node data's value, with the selection, caret and line starts beside
// it. A password field offers no text.
#include <algorithm>

#include "ui/toolkit/accessibility/AxNode.h"
#include "ui/toolkit/accessibility/AxNodeDelegate.h"

namespace UiLib {

using namespace platform::com;

namespace {

// start = end = 0, no text, and the given answer.
HRESULT nothing(LONG* start, LONG* end, BSTR* text, HRESULT answer) {
  *start = *end = 0;
  *text = nullptr;
  // The value given is handed straight back, so a caller can clear its outputs and leave in one
  // return statement.
  return answer;
}

}  // namespace

// Reads the node data afresh on each call and hands out a copy of the value. The protected bit is
// tested before the value is read, so for a password field the methods built on this see an empty
// text of length 0.
std::u16string AxNode::Text() {
  const AxNodeData data = Data();
  if (data.HasStateBit(kAxStateProtected)) return {};
  const CUIString value = data.GetString(kAxValue);
  return std::u16string(value.GetData(), size_t(value.GetLength()));
}

// These entries answer E_NOTIMPL without touching their outputs, so a caller has to look at the
// result before it reads them.
HRESULT AxNode::addSelection(LONG, LONG) { return E_NOTIMPL; }
HRESULT AxNode::get_attributes(LONG, LONG*, LONG*, BSTR*) { return E_NOTIMPL; }
HRESULT AxNode::get_characterExtents(LONG, IA2CoordinateType, LONG*, LONG*, LONG*, LONG*) { return E_NOTIMPL; }

HRESULT AxNode::get_caretOffset(LONG* offset) {
  if (!offset) return E_POINTER;
  *offset = 0;
  // Any nonzero result of Check ends the call. The output is zeroed before it, so an early return
  // never leaves the caller's old value there.
  if (const HRESULT hr = Check()) return hr;
  *offset = Data().GetInt(kAxCaret);
  // A negative caret means there is none: the number is still handed out, but with S_FALSE.
  return *offset >= 0 ? S_OK : S_FALSE;
}

HRESULT AxNode::get_nSelections(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  // At most one selection is reported, and only when its end lies past its start: 5 and 8 count as
  // one, 5 and 5 as none.
  const int start = data.GetInt(kAxSelectionStart), end = data.GetInt(kAxSelectionEnd);
  *count = start >= 0 && end >= 0 && end > start ? 1 : 0;
  return S_OK;
}

HRESULT AxNode::get_offsetAtPoint(LONG, LONG, IA2CoordinateType, LONG* offset) {
  if (!offset) return E_POINTER;
  *offset = 0;
  if (const HRESULT hr = Check()) return hr;
  return S_OK;
}

HRESULT AxNode::get_selection(LONG index, LONG* start, LONG* end) {
  // Here a null output counts as a bad argument, and the outputs stay untouched. Index 0 is the
  // one selection there can be.
  if (index != 0 || !start || !end) return E_INVALIDARG;
  *start = *end = 0;
  if (const HRESULT hr = Check()) return hr;
  const AxNodeData data = Data();
  *start = data.GetInt(kAxSelectionStart);
  *end = data.GetInt(kAxSelectionEnd);
  // A bare caret is no selection. The outputs already hold the stored numbers when this refuses.
  if (*start < 0 || *end < 0 || *start == *end) return E_INVALIDARG;
  return S_OK;
}

HRESULT AxNode::get_text(LONG start, LONG end, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (const HRESULT hr = Check()) return hr;
  const std::u16string all = Text();
  // Widened to 64 bits because the difference of two extreme LONGs would overflow.
  const int64_t count = int64_t{end} - start;
  // An empty, reversed or outlying range is no error: S_OK with a null text. An end past the text
  // is cut by substr, so 6 to 100 in a text of 12 gives the last 6 units.
  if (count <= 0 || start < 0 || size_t(start) >= all.size()) return S_OK;
  const std::u16string part = all.substr(size_t(start), size_t(count));
  *text = SysAllocStringLen(part.data(), uint32_t(part.size()));
  return S_OK;
}

HRESULT AxNode::get_textBeforeOffset(LONG, IA2TextBoundaryType, LONG*, LONG*, BSTR*) { return E_NOTIMPL; }
HRESULT AxNode::get_textAfterOffset(LONG, IA2TextBoundaryType, LONG*, LONG*, BSTR*) { return E_NOTIMPL; }

HRESULT AxNode::get_textAtOffset(LONG offset, IA2TextBoundaryType boundary, LONG* start, LONG* end, BSTR* text) {
  if (!start || !end || !text) return E_POINTER;
  if (const HRESULT hr = Check()) return nothing(start, end, text, hr);
  const AxNodeData data = Data();
  const std::u16string all = Text();
  const auto length = LONG(all.size());
  // The two special offsets are negative numbers, so they must be resolved before the test for
  // negative ones. A caret of -1 in the data is then refused there.
  if (offset == IA2_TEXT_OFFSET_LENGTH)
    offset = length;
  else if (offset == IA2_TEXT_OFFSET_CARET)
    offset = data.GetInt(kAxCaret);
  // Any other negative offset would read before the text.
  if (offset < 0) return nothing(start, end, text, E_INVALIDARG);
  // An offset equal to the length passes, since a caret may stand behind the last character.
  if (offset > length || boundary < 0) return nothing(start, end, text, S_OK);
  switch (boundary) {
    case IA2_TEXT_BOUNDARY_CHAR:
    case IA2_TEXT_BOUNDARY_WORD: {
      *start = offset;
      *end = offset + 1;
      // At the end of the text there is no character: an empty text.
      const std::u16string one = offset < length ? all.substr(size_t(offset), 1) : std::u16string();
      *text = SysAllocStringLen(one.data(), uint32_t(one.size()));
      return S_OK;
    }
    case IA2_TEXT_BOUNDARY_SENTENCE: return nothing(start, end, text, S_FALSE);
    // The text is the whole value while the range stays one unit at the offset: 3 gives 3 to 4.
    case IA2_TEXT_BOUNDARY_PARAGRAPH:
    case IA2_TEXT_BOUNDARY_ALL:
      *start = offset;
      *end = offset + 1;
      *text = SysAllocStringLen(all.data(), uint32_t(all.size()));
      return S_OK;
    case IA2_TEXT_BOUNDARY_LINE: {
      // A reference into the local data, which has to outlive it. The starts must be in ascending
      // order for the search below.
      const std::vector<int>& starts = data.GetIntList(1);
      // Finds the first line start past the offset; the one before it begins the offset's line.
      // With starts 0 and 6, offset 2 finds 6 and gives 0 to 6, while offset 9 finds none and its
      // line runs to the end of the text.
      auto after = std::upper_bound(starts.begin(), starts.end(), offset);
      // No starts at all, or an offset before the first one.
      if (after == starts.begin()) return nothing(start, end, text, S_FALSE);
      const int lineStart = *(after - 1);
      const int lineLength = (after == starts.end() ? length : *after) - lineStart;
      // Keeps substr from throwing on a start past the text, which stale line starts could cause.
      // An empty last line also ends here.
      if (lineLength <= 0 || lineStart > length) return nothing(start, end, text, S_FALSE);
      const std::u16string line = all.substr(size_t(lineStart), size_t(lineLength));
      *start = lineStart;
      *end = lineStart + lineLength;
      *text = SysAllocStringLen(line.data(), uint32_t(line.size()));
      return S_OK;
    }
    default: return nothing(start, end, text, S_OK);
  }
}

HRESULT AxNode::removeSelection(LONG) { return E_NOTIMPL; }
HRESULT AxNode::setCaretOffset(LONG) { return E_NOTIMPL; }
HRESULT AxNode::setSelection(LONG, LONG, LONG) { return E_NOTIMPL; }

HRESULT AxNode::get_nCharacters(LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  if (const HRESULT hr = Check()) return hr;
  *count = LONG(Text().size());
  return S_OK;
}

HRESULT AxNode::scrollSubstringTo(LONG, LONG, IA2ScrollType) { return E_NOTIMPL; }
HRESULT AxNode::scrollSubstringToPoint(LONG, LONG, IA2CoordinateType, LONG, LONG) { return E_NOTIMPL; }
HRESULT AxNode::get_newText(IA2TextSegment*) { return E_NOTIMPL; }
HRESULT AxNode::get_oldText(IA2TextSegment*) { return E_NOTIMPL; }

}  // namespace UiLib

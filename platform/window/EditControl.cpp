/*
 * Runs a single-line text field as a window procedure whose state lives in a table keyed by window
 * handle. WM_NCCREATE adds the entry and WM_NCDESTROY removes it; messages in between look it up
 * under one mutex. Typing, deleting and EM_REPLACESEL meet in replaceSelection, which enforces the
 * limit and places the caret. Messages to the parent go out after the mutex is released, because
 * the parent may query the field while handling them.
 */
#include "platform/window/EditControl.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/window/ClassWindowState.h"
#include "platform/window/WindowClasses.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/MessageQueue.h"

namespace platform::window {
namespace {

// What an ES_PASSWORD window masks with until told otherwise.
constexpr char16_t kDefaultPasswordChar = u'*';
// The one control character that onChar lets through.
constexpr char16_t kBackspace = 0x08;

struct Edits {
  std::mutex mutex;
  std::map<HWND, EditState> byWindow;
};

// Created at first use and not deleted, so the table can still be reached while static objects are
// being destroyed.
Edits& edits() {
  static Edits* e = new Edits;
  return *e;
}

DWORD styleOf(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

// Runs the change with the state locked; false when the window has none.
template <typename F>
bool withState(HWND window, F&& change) {
  Edits& e = edits();
  std::lock_guard lock(e.mutex);
  auto it = e.byWindow.find(window);
  if (it == e.byWindow.end()) return false;
  // The mutex is not recursive: the change must not call withState or editState, nor send a
  // message that leads back to this procedure.
  change(it->second);
  return true;
}

// WM_COMMAND carries the control's id in the low word and the notification code in the high word.
// A window without a parent notifies nobody.
void notifyParent(HWND window, UINT code) {
  const HWND parent = GetParent(window);
  if (!parent) return;
  const int id = static_cast<int>(GetWindowLongPtrW(window, GWLP_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id & 0xFFFF, static_cast<int>(code)), static_cast<LPARAM>(window));
}

// A cut is reported even when nothing went in, as when a character is typed into a full field;
// EN_UPDATE and EN_CHANGE need a real change.
void notifyChanged(HWND window, bool changed, bool cut) {
  if (cut) notifyParent(window, EN_MAXTEXT);
  if (!changed) return;
  notifyParent(window, EN_UPDATE);
  notifyParent(window, EN_CHANGE);
}

// selStart is the fixed end and selEnd the caret, so after selecting to the left selEnd is the
// smaller one. Code that needs text order goes through these two.
int selLow(const EditState& s) { return std::min(s.selStart, s.selEnd); }
int selHigh(const EditState& s) { return std::max(s.selStart, s.selEnd); }

// Replaces the selection with what fits under the limit; whether the text
// changed, and whether the limit cut the insertion.
bool replaceSelection(EditState& s, std::u16string_view with, bool* cut) {
  const int low = selLow(s), high = selHigh(s);
  // The selected text makes room for its replacement: with a limit of 10, 8 characters and 3 of
  // them selected, 10 - (8 - 3) = 5 fit, and an insertion of 7 is cut to 5. A text already over a
  // lowered limit would give a negative room, hence the max.
  const int room = std::max(0, s.limit - (static_cast<int>(s.text.size()) - (high - low)));
  *cut = static_cast<int>(with.size()) > room;
  if (*cut) with = with.substr(0, static_cast<size_t>(room));
  // Nothing selected and nothing to insert leaves the modified flag alone. With a selection, an
  // empty insertion goes on and deletes it.
  if (low == high && with.empty()) return false;
  s.text.replace(static_cast<size_t>(low), static_cast<size_t>(high - low), with);
  s.selStart = s.selEnd = low + static_cast<int>(with.size());
  s.modified = true;
  return true;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A typed character: printable ones replace the selection, Backspace removes
// it or the character before the caret. Return, Tab and other control
// characters type nothing in a single-line field.
void onChar(HWND window, char16_t c) {
  const DWORD style = styleOf(window);
  if (style & (ES_READONLY | WS_DISABLED)) return;
  if (c != kBackspace && c < 0x20) return;
  // ES_NUMBER filters typed characters here; text set by WM_SETTEXT or EM_REPLACESEL does not pass
  // this test.
  if ((style & ES_NUMBER) && c != kBackspace && !isDigit(c)) return;
  bool changed = false, cut = false;
  withState(window, [&](EditState& s) {
    if (c == kBackspace) {
      // Without a selection, the character before the caret is selected first, so the shared
      // replacement deletes it. At position 0 nothing gets selected and nothing changes.
      if (s.selStart == s.selEnd && s.selEnd > 0) s.selStart = s.selEnd - 1;
      changed = replaceSelection(s, u"", &cut);
    } else {
      changed = replaceSelection(s, std::u16string_view(&c, 1), &cut);
    }
  });
  notifyChanged(window, changed, cut);
}

// Moves the caret or deletes forward. Keys not listed leave the state as it is.
void onKeyDown(HWND window, int key) {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  bool changed = false, cut = false;
  withState(window, [&](EditState& s) {
    const int size = static_cast<int>(s.text.size());
    int caret = s.selEnd;
    switch (key) {
      // Without Shift, an arrow key collapses a selection to its end on that side rather than
      // moving a step: from 2 to 5, Left goes to 2 and Right to 5. With Shift the caret itself
      // moves by one.
      case VK_LEFT: caret = s.selStart != s.selEnd && !shift ? selLow(s) : std::max(0, caret - 1); break;
      case VK_RIGHT: caret = s.selStart != s.selEnd && !shift ? selHigh(s) : std::min(size, caret + 1); break;
      case VK_HOME: caret = 0; break;
      case VK_END: caret = size; break;
      case VK_DELETE:
        if (styleOf(window) & (ES_READONLY | WS_DISABLED)) return;
        // Mirrors Backspace: with no selection the character after the caret is selected and then
        // deleted; at the end of the text nothing happens.
        if (s.selStart == s.selEnd && s.selEnd < size) s.selEnd = s.selEnd + 1;
        changed = replaceSelection(s, u"", &cut);
        return;
      default: return;
    }
    s.selEnd = caret;
    // With Shift held selStart stays put, which extends the selection from there to the caret.
    if (!shift) s.selStart = caret;
  });
  notifyChanged(window, changed, false);
}

// Applies EM_SETSEL, keeping both ends within the text. 0 and -1 select everything, and 5 and 2
// select from 2 to 5 with the caret at 5, since the ends are put in order.
void setSelection(EditState& s, int start, int end) {
  const int size = static_cast<int>(s.text.size());
  if (start < 0) {  // removes the selection, the caret stays
    s.selStart = s.selEnd;
    return;
  }
  if (end < 0 || end > size) end = size;
  start = std::min(start, size);
  s.selStart = std::min(start, end);
  s.selEnd = std::max(start, end);
}

// The parent is asked before the state is locked, as its answer may involve messages to this
// field. The request is counted even when there is no parent and the brush is 0.
void askColours(HWND window) {
  const HWND parent = GetParent(window);
  const DWORD style = styleOf(window);
  const UINT request = (style & (ES_READONLY | WS_DISABLED)) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  // The stand-in draws into no device context: the request carries none.
  const LRESULT brush = parent ? SendMessageW(parent, request, 0, static_cast<LPARAM>(window)) : 0;
  withState(window, [&](EditState& s) {
    s.colourBrush = brush;
    s.colourRequests++;
  });
}

// Runs inside withState with the mutex held, so it works on the given state alone and sends
// nothing.
LRESULT onEditMessage(EditState& s, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case EM_GETSEL: {
      const DWORD low = static_cast<DWORD>(selLow(s)), high = static_cast<DWORD>(selHigh(s));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = low;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = high;
      // The answer packs both ends into 16 bits each, capped at 0xFFFF: 2 and 5 give 0x00050002.
      // The pointers receive the full values.
      return static_cast<LRESULT>((std::min<DWORD>(low, 0xFFFF)) | (std::min<DWORD>(high, 0xFFFF) << 16));
    }
    case EM_SETSEL: setSelection(s, static_cast<int>(wParam), static_cast<int>(lParam)); return 0;
    case EM_GETMODIFY: return s.modified ? 1 : 0;
    case EM_SETMODIFY: s.modified = wParam != 0; return 0;
    case EM_LIMITTEXT: {
      const int limit = static_cast<int>(wParam);
      // Zero, or a value that turns negative as an int, means the largest limit. Text already
      // longer than the new limit is kept; only later insertions are held back.
      s.limit = limit <= 0 ? kEditMaxLimit : limit;
      return 0;
    }
    case EM_GETLIMITTEXT: return s.limit;
    case EM_SETPASSWORDCHAR: s.passwordChar = static_cast<char16_t>(wParam); return 0;
    case EM_GETPASSWORDCHAR: return s.passwordChar;
    case EM_SETMARGINS:
      // Left is in the low word and right in the high word, and a margin changes only when its
      // flag is set.
      if (wParam & EC_LEFTMARGIN) s.leftMargin = LOWORD(static_cast<uintptr_t>(lParam));
      if (wParam & EC_RIGHTMARGIN) s.rightMargin = HIWORD(static_cast<uintptr_t>(lParam));
      return 0;
    case EM_GETMARGINS: return static_cast<LRESULT>(s.leftMargin | (s.rightMargin << 16));
    default: return 0;
  }
}

}  // namespace

namespace detail {

LRESULT editWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Edits& e = edits();
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      EditState state;
      if (create && create->lpszName) state.text = create->lpszName;
      if (create && (static_cast<DWORD>(create->style) & ES_PASSWORD)) state.passwordChar = kDefaultPasswordChar;
      std::lock_guard lock(e.mutex);
      e.byWindow[window] = std::move(state);
      // The default handling answers 1, which lets the creation go on.
      break;
    }
    case WM_NCDESTROY: {
      std::lock_guard lock(e.mutex);
      e.byWindow.erase(window);
      break;
    }
    // Replaces the whole text without applying the limit, puts the caret at the start and clears
    // the modified flag. The parent is notified even if the text is the same as before.
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      withState(window, [&](EditState& s) {
        s.text = text ? text : u"";
        s.selStart = s.selEnd = 0;
        s.modified = false;
      });
      notifyChanged(window, true, false);
      return 1;
    }
    case WM_GETTEXT: {
      LRESULT copied = 0;
      auto* out = reinterpret_cast<char16_t*>(lParam);
      withState(window, [&](EditState& s) {
        if (!out || wParam == 0) return;
        const size_t n = std::min(s.text.size(), static_cast<size_t>(wParam) - 1);
        std::copy_n(s.text.data(), n, out);
        out[n] = 0;
        copied = static_cast<LRESULT>(n);
      });
      return copied;
    }
    case WM_GETTEXTLENGTH: {
      LRESULT length = 0;
      withState(window, [&](EditState& s) { length = static_cast<LRESULT>(s.text.size()); });
      return length;
    }
    case WM_SETFONT: withState(window, [&](EditState& s) { s.font = wParam; }); return 0;
    case WM_GETFONT: {
      WPARAM font = 0;
      withState(window, [&](EditState& s) { font = s.font; });
      return static_cast<LRESULT>(font);
    }
    case EM_SETREADONLY: {
      const DWORD style = styleOf(window);
      // Read-only is kept in the window style, not in EditState; onChar, onKeyDown and askColours
      // read it from there each time.
      SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(wParam ? style | ES_READONLY : style & ~ES_READONLY));
      return 1;
    }
    // A program's own insertion: the read-only style does not stop it, but the limit does.
    case EM_REPLACESEL: {
      const auto* text = reinterpret_cast<const char16_t*>(lParam);
      bool changed = false, cut = false;
      withState(window, [&](EditState& s) { changed = replaceSelection(s, text ? text : u"", &cut); });
      notifyChanged(window, changed, cut);
      return 0;
    }
    case WM_CHAR: onChar(window, static_cast<char16_t>(wParam)); return 0;
    case WM_KEYDOWN: onKeyDown(window, static_cast<int>(wParam)); return 0;
    case WM_LBUTTONDOWN: {
      // Done before the state is locked, since a change of focus can send messages to this window.
      SetFocus(window);
      const int x = GET_X_LPARAM(lParam);
      withState(window, [&](EditState& s) {
        // Half a character is added so that a click goes to the nearest gap between characters.
        // With no margin and a width of 8, x = 11 gives 15 / 8 = 1 and x = 12 gives 16 / 8 = 2.
        // The clamp handles clicks past either end.
        const int at = (x - s.leftMargin + kEditCharWidth / 2) / kEditCharWidth;
        s.selStart = s.selEnd = std::clamp(at, 0, static_cast<int>(s.text.size()));
      });
      return 0;
    }
    case WM_PAINT: askColours(window); break;
    default:
      // EM_REPLACESEL and EM_SETREADONLY lie in this range too but have cases above, because they
      // notify the parent or change the style. Other numbers in the range without a case answer 0.
      if (message >= EM_GETSEL && message <= EM_GETLIMITTEXT) {
        LRESULT result = 0;
        withState(window, [&](EditState& s) { result = onEditMessage(s, message, wParam, lParam); });
        return result;
      }
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace detail

// Hands out a copy made under the lock, so later changes to the field do not show in it.
std::optional<EditState> editState(HWND window) {
  Edits& e = edits();
  std::lock_guard lock(e.mutex);
  auto it = e.byWindow.find(window);
  if (it == e.byWindow.end()) return std::nullopt;
  return it->second;
}

}  // namespace platform::window

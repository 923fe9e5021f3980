/*
 * Keeps one record per tool-tip window and changes it as messages arrive. The window procedure
 * makes the record on WM_NCCREATE, passes messages from the WM_USER range to the handler that
 * edits it, and erases it on WM_NCDESTROY; other messages end in DefWindowProcW. The records live
 * in one map behind one mutex, held for the whole of each change, so toolTipState can copy a
 * consistent record from another thread.
 */
#include "platform/window/ToolTips.h"

#include <map>
#include <mutex>

#include "platform/window/ClassWindowState.h"
#include "platform/window/WindowClasses.h"

namespace platform::window {
namespace {

// What TTM_GETDELAYTIME answers without TTM_SETDELAYTIME: the double-click
// time, ten times it and a fifth of it.
constexpr int kInitialDelay = 500;

// The text value that asks the owner for the text later.
const char16_t* const kTextCallback = reinterpret_cast<const char16_t*>(static_cast<intptr_t>(-1));

struct ToolTips {
  std::mutex mutex;
  std::map<HWND, ToolTipState> byWindow;
};

// Made on first use and never deleted, so windows torn down late in process exit still find a live
// map and mutex.
ToolTips& toolTips() {
  static ToolTips* t = new ToolTips;
  return *t;
}

ToolTipTool toolOf(const TOOLINFOW& info) {
  ToolTipTool tool;
  tool.flags = info.uFlags;
  tool.window = info.hwnd;
  tool.id = info.uId;
  tool.rect = info.rect;
  // The callback value is the address -1, not a string, and must not be read; such a tool keeps an
  // empty text, as one with a null text does.
  if (info.lpszText && info.lpszText != kTextCallback) tool.text = info.lpszText;
  return tool;
}

// The pair of window and id names a tool. Adding does not look for duplicates, so the first match
// wins; the pointer holds only until the tools vector changes.
ToolTipTool* findTool(ToolTipState& state, const TOOLINFOW& info) {
  for (ToolTipTool& tool : state.tools)
    if (tool.window == info.hwnd && tool.id == info.uId) return &tool;
  return nullptr;
}

// A negative value brings back the default. With TTDT_AUTOMATIC, 1000 gives delays of 1000, 10000
// and 200, and -1 gives 500, 5000 and 100; the other cases change one delay and leave the rest.
void setDelay(ToolTipState& state, WPARAM which, int value) {
  switch (which) {
    case TTDT_AUTOMATIC: {
      const int initial = value < 0 ? kInitialDelay : value;
      state.initialDelay = initial;
      state.autoPopDelay = initial * 10;
      state.reshowDelay = initial / 5;
      break;
    }
    case TTDT_INITIAL: state.initialDelay = value < 0 ? kInitialDelay : value; break;
    case TTDT_AUTOPOP: state.autoPopDelay = value < 0 ? kInitialDelay * 10 : value; break;
    case TTDT_RESHOW: state.reshowDelay = value < 0 ? kInitialDelay / 5 : value; break;
    default: break;
  }
}

// Handles a TTM_ message with the state locked; the result of the message.
LRESULT onToolTipMessage(ToolTipState& state, UINT message, WPARAM wParam, LPARAM lParam) {
  // Recorded before the switch, so messages that are not handled, or that carry a null tool,
  // appear in the list too.
  state.messages.push_back(message);
  // Only the tool messages read through this pointer; for the others lParam holds a plain number
  // and the cast result stays unused.
  const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
  switch (message) {
    case TTM_ADDTOOLW:
      if (!info) return 0;
      state.tools.push_back(toolOf(*info));
      return 1;
    case TTM_DELTOOLW:
      // Removes every tool with this window and id, where findTool stops at the first.
      if (info)
        std::erase_if(state.tools, [&](const ToolTipTool& t) { return t.window == info->hwnd && t.id == info->uId; });
      return 0;
    case TTM_SETTOOLINFOW:
    case TTM_UPDATETIPTEXTW:
      if (info) {
        if (ToolTipTool* tool = findTool(state, *info)) {
          // TTM_SETTOOLINFOW replaces the whole tool; the text message keeps its flags and
          // rectangle.
          if (message == TTM_SETTOOLINFOW)
            *tool = toolOf(*info);
          else
            tool->text = toolOf(*info).text;
        }
      }
      return 0;
    case TTM_SETMAXTIPWIDTH: {
      const int previous = state.maxTipWidth;
      state.maxTipWidth = static_cast<int>(lParam);
      return previous;
    }
    case TTM_GETMAXTIPWIDTH: return state.maxTipWidth;
    case TTM_TRACKACTIVATE: state.tracking = wParam != 0; return 0;
    case TTM_TRACKPOSITION: state.trackPosition = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; return 0;
    case TTM_ACTIVATE: state.active = wParam != 0; return 0;
    case TTM_POP: state.tracking = false; return 0;
    case TTM_GETDELAYTIME:
      // Any other wParam, TTDT_AUTOMATIC included, answers the initial delay.
      return wParam == TTDT_AUTOPOP  ? state.autoPopDelay
             : wParam == TTDT_RESHOW ? state.reshowDelay
                                     : state.initialDelay;
    case TTM_SETDELAYTIME:
      // The low word is read as a signed 16-bit number: 0xFFFF becomes -1 and so selects the
      // default, and 32767 is the longest delay that can be set.
      setDelay(state, wParam, static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
      return 0;
    default: return 0;
  }
}

}  // namespace

namespace detail {

LRESULT toolTipWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCHITTEST) return HTTRANSPARENT;  // tips never take the mouse
  if (message == WM_NCCREATE) {
    ToolTips& t = toolTips();
    std::lock_guard lock(t.mutex);
    t.byWindow[window] = ToolTipState{};
  } else if (message == WM_NCDESTROY) {
    ToolTips& t = toolTips();
    std::lock_guard lock(t.mutex);
    t.byWindow.erase(window);
  } else if (message >= WM_USER && message < WM_USER + 0x100) {
    ToolTips& t = toolTips();
    std::lock_guard lock(t.mutex);
    auto it = t.byWindow.find(window);
    return it == t.byWindow.end() ? 0 : onToolTipMessage(it->second, message, wParam, lParam);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace detail

std::optional<ToolTipState> toolTipState(HWND window) {
  ToolTips& t = toolTips();
  std::lock_guard lock(t.mutex);
  auto it = t.byWindow.find(window);
  if (it == t.byWindow.end()) return std::nullopt;
  return it->second;
}

void InitCommonControls() {}

}  // namespace platform::window

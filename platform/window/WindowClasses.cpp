/*
 * Registers window classes and takes class windows through their life: creation with its messages,
 * attributes and properties, and destruction. CreateWindowExW finds the class, makes the surface
 * window, files a record in the shared state and then sends the creation messages; DestroyWindow
 * undoes this from owned windows and children outwards. The state's mutex guards classes, records
 * and z-order. It is released before any message is sent, because window procedures call back into
 * these functions; after a message the window may be gone and has to be looked up again.
 */
#include "platform/window/WindowClasses.h"

#include <algorithm>

#include "platform/window/ClassWindowState.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowGeometry.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowMessages.h"
#include "support/TextConv.h"

namespace platform::window {
namespace {

using detail::ClassRecord;
using detail::ClassWindow;
using detail::State;

// One value per thread, so a failure on one thread does not replace the code another is about to
// read.
thread_local DWORD t_lastError = 0;

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;

// Folds A to Z only; class names that differ in the case of other letters are different names.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool sameName(const std::u16string& a, const char16_t* b) {
  // The lengths are compared first, so the loop below can index both strings by the same n.
  const size_t n = support::u16len(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// The class registered for the instance, else a built-in one.
std::shared_ptr<ClassRecord> findClass(State& s, HINSTANCE instance, const char16_t* name, bool ownOnly = false) {
  if (!name) return nullptr;
  std::shared_ptr<ClassRecord> builtin;
  for (const auto& c : s.classes) {
    if (!sameName(c->name, name)) continue;
    // The instance's own class wins at once, even when a built-in one of that name comes earlier
    // in the list; that is why a built-in is only remembered while the search goes on.
    if (!c->system && c->instance == instance) return c;
    if (c->system && !builtin) builtin = c;
  }
  // With ownOnly a built-in class does not count, so a program can register a class under a
  // built-in's name and cannot unregister the built-in.
  return ownOnly ? nullptr : builtin;
}

ATOM registerClass(const WNDCLASSEXW& wc) {
  if (!wc.lpszClassName || !*wc.lpszClassName || !wc.lpfnWndProc) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  // The search and the insertion below share one lock, so two threads cannot both register the
  // same name. Another instance may use the name, since only classes of this instance clash.
  if (findClass(s, wc.hInstance, wc.lpszClassName, true)) {
    t_lastError = ERROR_CLASS_ALREADY_EXISTS;
    return 0;
  }
  auto c = std::make_shared<ClassRecord>();
  c->name = wc.lpszClassName;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->classExtra = wc.cbClsExtra;
  c->windowExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->smallIcon = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  c->atom = s.nextAtom++;
  s.classes.push_back(c);
  return c->atom;
}

// What other processes write to a class window's socket joins its owner
// thread's queue: posted frames as posted messages, sent ones (WM_COPYDATA
// always) as messages sent from the socket's thread.
int64_t forwardFromSocket(WindowId id, const WindowMessage& m) {
  if (m.message == WM_COPYDATA) {
    int64_t result = 0;
    // The data of WM_COPYDATA travels in the frame itself rather than behind lParam, so it takes
    // its own route instead of SendMessage.
    sendCopyData(id, m.wParam, m.copyDataTag, m.copyData, &result);
    return result;
  }
  // Client-area mouse messages (the wheel's point is on the screen).
  if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK)
    detail::cursorAtPostedMouse(id, static_cast<LPARAM>(m.lParam));
  // A sent message returns the window procedure's result to the writer; a posted one answers 0
  // without waiting.
  if (m.sent) return SendMessage(id, m.message, m.wParam, m.lParam);
  PostMessage(id, m.message, m.wParam, m.lParam);
  return 0;
}

// The caller holds the state's mutex and has already filed the window. The front of a list is the
// top. With two topmost windows T1, T2 and a normal one A, a new normal window gives T1, T2, new,
// A, while a new topmost one goes before T1.
void placeInZOrder(State& s, ClassWindow& w) {
  if (w.parent) {
    ClassWindow* parent = detail::find(s, w.parent);
    if (parent) parent->children.insert(parent->children.begin(), w.id);
    return;
  }
  // A new window goes on top of its band: topmost windows stay above.
  auto at = s.topLevel.begin();
  if (!(w.exStyle & WS_EX_TOPMOST))
    while (at != s.topLevel.end()) {
      ClassWindow* other = detail::find(s, *at);
      // The scan also stops at an id without a record.
      if (!other || !(other->exStyle & WS_EX_TOPMOST)) break;
      ++at;
    }
  s.topLevel.insert(at, w.id);
}

// Removes the record (after WM_NCDESTROY): timers, z-order place, waiting
// messages; the caller then destroys the surface.
void removeRecord(HWND window) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) return;
  if (w->parent) {
    if (ClassWindow* parent = detail::find(s, w->parent)) std::erase(parent->children, window);
  } else {
    std::erase(s.topLevel, window);
  }
  // The shared state refers to windows by plain id, so each place that may still name this one is
  // cleared before the record goes.
  if (s.focus == window) s.focus = 0;
  if (s.active == window) s.active = 0;
  if (s.capture == window) s.capture = 0;
  if (s.mouseWindow == window) s.mouseWindow = 0;
  if (s.tracking.window == window) s.tracking = detail::MouseTracking{};
  if (s.lastClick.window == window) s.lastClick.valid = false;
  if (s.caret.window == window) s.caret = detail::Caret{};
  // The window's messages are dropped from the queue of every thread, not just its owner's.
  for (auto& [thread, ts] : s.threads) std::erase_if(ts.input, [window](const MSG& m) { return m.hwnd == window; });
  detail::answerWindowMessages(s, window);
  // Must come before the erase, which frees w. The count is what lets UnregisterClassW remove the
  // class later.
  w->cls->windows--;
  s.windows.erase(window);
}

// WM_DESTROY to the window, then the children's whole destruction, then
// WM_NCDESTROY as the window's last message.
void destroyTree(HWND window) {
  std::vector<HWND> children;
  {
    State& s = detail::state();
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) return;
    // Marks children as well, so a DestroyWindow call from one of their handlers returns at once
    // instead of starting a second destruction.
    w->destroying = true;
    // A copy, because the lock is not held during the sends and each child removes itself from the
    // parent's list as it goes. A child that is already gone is skipped by the check above.
    children = w->children;
  }
  detail::send(window, WM_DESTROY, 0, 0);
  for (HWND child : children) destroyTree(child);
  detail::send(window, WM_NCDESTROY, 0, 0);
  // The record goes first, then the surface; until here handlers of WM_NCDESTROY can still look
  // the window up.
  removeRecord(window);
  destroyWindow(window);
}

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  // The fields that only the extended structure has keep their defaults, and registerClass does
  // not look at cbSize.
  WNDCLASSEXW ex;
  ex.style = wc->style;
  ex.lpfnWndProc = wc->lpfnWndProc;
  ex.cbClsExtra = wc->cbClsExtra;
  ex.cbWndExtra = wc->cbWndExtra;
  ex.hInstance = wc->hInstance;
  ex.hIcon = wc->hIcon;
  ex.hCursor = wc->hCursor;
  ex.hbrBackground = wc->hbrBackground;
  ex.lpszMenuName = wc->lpszMenuName;
  ex.lpszClassName = wc->lpszClassName;
  return registerClass(ex);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // The size is how a caller shows that it filled this layout of the structure.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  return registerClass(*wc);
}

bool UnregisterClassW(const char16_t* className, HINSTANCE instance) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  std::shared_ptr<ClassRecord> c = findClass(s, instance, className, true);
  if (!c) {
    t_lastError = ERROR_CLASS_DOES_NOT_EXIST;
    return false;
  }
  // Counts the windows whose records still exist, so a class stays registered until its last
  // window has passed through removeRecord.
  if (c->windows > 0) {
    t_lastError = ERROR_CLASS_HAS_WINDOWS;
    return false;
  }
  std::erase(s.classes, c);
  return true;
}

bool GetClassInfoExW(HINSTANCE instance, const char16_t* className, WNDCLASSEXW* out) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  std::shared_ptr<ClassRecord> c = findClass(s, instance, className);
  if (!c || !out) {
    t_lastError = ERROR_CLASS_DOES_NOT_EXIST;
    return false;
  }
  out->style = c->style;
  out->lpfnWndProc = c->proc;
  out->cbClsExtra = c->classExtra;
  out->cbWndExtra = c->windowExtra;
  // A built-in class belongs to no instance and reports null, whichever instance was asked for.
  out->hInstance = c->system ? nullptr : c->instance;
  out->hIcon = c->icon;
  out->hIconSm = c->smallIcon;
  out->hCursor = c->cursor;
  out->hbrBackground = c->background;
  out->lpszMenuName = nullptr;
  // The caller's own pointer, not the record's string, so it does not dangle once the class is
  // unregistered. Its letter case may differ from the registered name.
  out->lpszClassName = className;
  return true;
}

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  State& s = detail::state();
  auto record = std::make_unique<ClassWindow>();
  {
    std::lock_guard lock(s.mutex);
    record->cls = findClass(s, instance, className);
    if (!record->cls) {
      t_lastError = ERROR_CANNOT_FIND_WND_CLASS;
      return 0;
    }
    // A child needs a known parent, whereas a top-level window may pass 0.
    if ((style & WS_CHILD) && !detail::find(s, parent)) {
      t_lastError = ERROR_INVALID_WINDOW_HANDLE;
      return 0;
    }
    if (style & WS_CHILD) {
      record->parent = parent;
      // A default x decides for both coordinates, whatever y says; a default width does the same
      // for the height. For a child the default size is 0 by 0, for a top-level window 640 by 480.
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) width = height = 0;
    } else {
      // Without WS_CHILD the given window becomes the owner, not the parent: the new window joins
      // the top-level list and is destroyed along with its owner.
      if (parent) record->owner = detail::topLevelOf(s, parent);
      if (x == CW_USEDEFAULT) x = y = 0;
      if (width == CW_USEDEFAULT) {
        width = kDefaultWidth;
        height = kDefaultHeight;
      }
    }
  }
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::u16string title = windowName ? std::u16string(windowName) : std::u16string();
  WindowId id = 0;
  try {
    // A surface needs sides of at least 1, but the window may be empty: a width of 0 gets a
    // surface 1 wide, while the rectangle recorded below keeps 0.
    id = createWindow(std::max(width, 1), std::max(height, 1), support::utf16ToUtf8(record->cls->name),
                      support::utf16ToUtf8(title));
  } catch (const WindowError&) {
    t_lastError = ERROR_INVALID_PARAMETER;
    return 0;
  }
  record->id = id;
  record->title = title;
  record->style = style & ~WS_VISIBLE;  // made visible by ShowWindow below
  record->exStyle = exStyle;
  // Each window has its own copy of the procedure, so SetWindowLongPtrW can replace it for one
  // window without changing the class.
  record->proc = record->cls->proc;
  record->instance = instance;
  record->idOrMenu = reinterpret_cast<LONG_PTR>(menu);
  record->rect = RECT{x, y, x + width, y + height};
  record->normalRect = record->rect;
  record->thread = detail::currentThread();
  {
    std::lock_guard lock(s.mutex);
    record->serial = s.nextSerial++;
    record->cls->windows++;
    // Taken before the move below. The record itself stays where it is on the heap and only its
    // owner changes, so the reference remains valid for the z-order step.
    ClassWindow& w = *record;
    s.windows.emplace(id, std::move(record));
    placeInZOrder(s, w);
    s.threads[w.thread];  // the owner thread's state exists from now on
  }
  if (!(style & WS_CHILD)) moveWindow(id, x, y);
  // Installed after the record is filed, so that a message arriving through the socket finds a
  // class window to go to.
  setWindowProc(id, &forwardFromSocket);

  if (!(style & WS_CHILD)) {
    MINMAXINFO info;
    detail::defaultMinMaxInfo(id, &info);
    detail::send(id, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  }
  CREATESTRUCTW create;
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cy = height;
  create.cx = width;
  create.y = y;
  create.x = x;
  create.style = static_cast<int32_t>(style);
  create.lpszName = title.c_str();
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  // A result of 0 refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, since it never
  // saw WM_CREATE, and both the record and the surface are removed.
  if (!detail::send(id, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    detail::send(id, WM_NCDESTROY, 0, 0);
    removeRecord(id);
    destroyWindow(id);
    return 0;
  }
  {
    std::lock_guard lock(s.mutex);
    // Looked up anew, because the WM_NCCREATE handler ran without the lock and may have destroyed
    // the window.
    if (ClassWindow* w = detail::find(s, id)) w->created = true;
  }
  NCCALCSIZE_PARAMS calc;
  calc.rgrc[0] = RECT{x, y, x + width, y + height};
  // With wParam 0 the message carries a single rectangle, not the whole structure, so the address
  // of the first one is passed.
  detail::send(id, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&calc.rgrc[0]));
  // After WM_CREATE has run, a refusal takes the full path of DestroyWindow, so that the window
  // gets WM_DESTROY and its children go too.
  if (detail::send(id, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(id);
    return 0;
  }
  if (!detail::isClassWindow(id)) return 0;  // destroyed while being created
  // The width goes into the low word and the height into the high one: 640x480 gives 0x01E00280.
  detail::send(id, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  detail::send(id, WM_MOVE, 0, MAKELPARAM(x, y));
  if (style & WS_VISIBLE) ShowWindow(id, SW_SHOW);
  // The handlers of the last messages may have destroyed the window as well, so the id is returned
  // only while the record exists.
  return detail::isClassWindow(id) ? id : 0;
}

bool DestroyWindow(HWND window) {
  State& s = detail::state();
  std::vector<HWND> owned;
  bool visible = false;
  bool focusInside = false;
  bool captureInside = false;
  HWND owner = 0;
  bool wasActive = false;
  {
    std::lock_guard lock(s.mutex);
    ClassWindow* w = detail::find(s, window);
    if (!w) {
      t_lastError = ERROR_INVALID_WINDOW_HANDLE;
      return false;
    }
    // Only the thread that created the window may destroy it.
    if (w->thread != detail::currentThread()) {
      t_lastError = ERROR_ACCESS_DENIED;
      return false;
    }
    // A handler that calls this for a window already being destroyed gets true and starts nothing,
    // which ends the recursion.
    if (w->destroying) return true;
    w->destroying = true;
    for (HWND top : s.topLevel)
      if (ClassWindow* o = detail::find(s, top); o && o->owner == window) owned.push_back(top);
    visible = w->style & WS_VISIBLE;
    // The focus or the capture may sit on a descendant; that counts too, because the whole tree is
    // about to go.
    focusInside = s.focus && detail::inTree(s, window, s.focus);
    captureInside = s.capture && detail::inTree(s, window, s.capture);
    wasActive = s.active == window;
    owner = w->owner;
  }
  // An owned window may already have gone through another's handler; the nested call then fails,
  // which does no harm here.
  for (HWND o : owned) DestroyWindow(o);
  if (visible)
    SetWindowPos(window, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Capture, focus and activation are given up while the records still exist, before destroyTree
  // removes them.
  if (captureInside) ReleaseCapture();
  if (focusInside) SetFocus(0);
  if (wasActive) {
    SetActiveWindow(0);
    // Activation passes to the owner only if it can take it, being enabled and visible.
    if (owner && IsWindowEnabled(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
  }
  destroyTree(window);
  return true;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) {
    t_lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    // The cast through int32_t extends the sign, as for a 32-bit value: style 0x80000000 reads as
    // -2147483648.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<int32_t>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<int32_t>(w->exStyle));
    case GWLP_ID: return w->idOrMenu;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // One index serves both relations: a child answers its parent, a top-level window its owner or
    // 0.
    case GWLP_HWNDPARENT: return static_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default: t_lastError = ERROR_INVALID_PARAMETER; return 0;
  }
}

// Swaps one field under the lock and returns the old value. 0 may be a real old value or a
// failure, so a caller that must tell them apart clears the last error first.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w) {
    t_lastError = ERROR_INVALID_WINDOW_HANDLE;
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index) {
    case GWLP_WNDPROC:
      previous = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_USERDATA:
      previous = w->userData;
      w->userData = value;
      break;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(static_cast<int32_t>(w->style));
      // Only the bits are stored: no message is sent, and the window keeps its place in the
      // z-order.
      w->style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(static_cast<int32_t>(w->exStyle));
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_ID:
      previous = w->idOrMenu;
      w->idOrMenu = value;
      break;
    case GWLP_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    case GWLP_HWNDPARENT:
      // A child's parent cannot be changed this way; only a top-level window can get another
      // owner.
      if (w->parent) {
        t_lastError = ERROR_INVALID_PARAMETER;
        return 0;
      }
      previous = static_cast<LONG_PTR>(w->owner);
      w->owner = detail::topLevelOf(s, static_cast<HWND>(value));
      break;
    default: t_lastError = ERROR_INVALID_PARAMETER; return 0;
  }
  return previous;  // a success leaves the last error as it was
}

bool SetPropW(HWND window, const char16_t* name, HANDLE value) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w || !name) return false;
  // Setting a name again replaces its value. The handle is only stored, so whatever it refers to
  // remains the caller's to release.
  w->props[name] = value;
  return true;
}

HANDLE GetPropW(HWND window, const char16_t* name) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  // Null stands both for a missing property and for one stored as null.
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND window, const char16_t* name) {
  State& s = detail::state();
  std::lock_guard lock(s.mutex);
  ClassWindow* w = detail::find(s, window);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  if (it == w->props.end()) return nullptr;
  // Read before the erase, which invalidates the iterator.
  HANDLE value = it->second;
  w->props.erase(it);
  return value;
}

}  // namespace platform::window

// The state behind the window calls of this process: registered classes, the
// windows made by CreateWindowExW (class windows), the z-order, the input
// state (focus, activation, capture, keys, cursor, caret, mouse tracking) and
// each thread's sent messages and hooks. Internal to the window library.
//
// One mutex guards it all. No window procedure is ever called with it held:
// the calls copy what they need, unlock, then send their messages.
#pragma once

#include <array>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/Touch.h"
#include "platform/window/WindowConstants.h"
#include "platform/window/WindowTypes.h"

namespace platform::window::detail {

struct ClassRecord {
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON smallIcon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  ATOM atom = 0;
  bool system = false;  // found with a null instance, never unregistered
  int windows = 0;      // live windows of the class
};

struct Timer {
  UINT elapseMs = 0;
  int64_t dueUs = 0;
  TIMERPROC proc = nullptr;
};

struct LayeredState {
  bool attributesSet = false;
  DWORD colorKey = 0;
  uint8_t alpha = 0;
  DWORD attributeFlags = 0;
  int updates = 0;  // UpdateLayeredWindow calls that wrote the surface
  POINT position;
  SIZE size;
  DWORD updateFlags = 0;
  uint8_t blendOp = 0, blendFlags = 0, blendAlpha = 0, blendFormat = 0;
};

struct ClassWindow {
  HWND id = 0;
  uint64_t serial = 0;  // creation order: WM_PAINT goes to older windows first
  std::shared_ptr<ClassRecord> cls;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = 0;  // WS_CHILD windows
  HWND owner = 0;   // owned pop-ups
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR idOrMenu = 0;
  HINSTANCE instance = nullptr;
  // Top-level windows: screen coordinates. Children: their parent's client
  // coordinates. Windows have no frame, so this is also the client area.
  RECT rect{};
  RECT normalRect{};  // placement while minimised or maximised
  bool minimized = false;
  bool maximized = false;
  bool created = false;  // WM_NCCREATE was answered
  bool destroying = false;
  bool updatePending = false;
  bool erasePending = false;
  RECT update{};  // the bounding box of the update region, client coordinates
  std::map<std::u16string, HANDLE> props;
  uint32_t thread = 0;         // the owner thread's queue id
  std::vector<HWND> children;  // z-order, topmost first
  std::map<UINT_PTR, Timer> timers;
  std::optional<std::vector<RECT>> region;  // window coordinates
  LayeredState layered;
  bool touch = false;
  UINT touchFlags = 0;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
};

struct SentMessage {
  HWND window = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t sender = 0;  // the sender's queue id, woken with the answer
  std::shared_ptr<std::promise<LRESULT>> answer;
  // Set by whoever answers first: the procedure's return, or 0 when the
  // window goes away while the procedure still runs (its owner may be
  // waiting for the window's socket thread, which waits for this answer).
  std::shared_ptr<std::atomic<bool>> answered;
};

struct Hook {
  HHOOK handle = nullptr;
  HOOKPROC proc = nullptr;
};

struct ThreadState {
  std::deque<SentMessage> sent;
  std::vector<SentMessage> inFlight;  // being handled now
  std::deque<MSG> input;              // injected input, taken after the posted messages
  bool quit = false;
  int quitCode = 0;
  std::vector<Hook> hooks;           // the most recent first
  std::map<UINT_PTR, Timer> timers;  // SetTimer without a window
  UINT_PTR nextThreadTimer = 1;
};

struct Caret {
  HWND window = 0;
  RECT rect{};        // client coordinates of the window
  int hideCount = 1;  // shown while 0
  uint32_t thread = 0;
};

struct MouseTracking {
  HWND window = 0;
  DWORD flags = 0;
  DWORD hoverMs = 0;
  int64_t hoverDueUs = -1;  // -1: hover not armed or already reported
  POINT hoverOrigin;        // screen point the hover rectangle is centred on
};

struct LastClick {
  HWND window = 0;
  UINT downMessage = 0;
  int64_t timeUs = 0;
  POINT point;  // screen
  bool valid = false;
};

struct State {
  std::mutex mutex;
  std::vector<std::shared_ptr<ClassRecord>> classes;
  ATOM nextAtom = 0xC000;
  std::map<HWND, std::unique_ptr<ClassWindow>> windows;
  uint64_t nextSerial = 1;
  std::vector<HWND> topLevel;  // z-order, topmost first
  std::map<uint32_t, ThreadState> threads;
  uintptr_t nextHook = 1;

  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  POINT cursor;
  HCURSOR cursorShape = nullptr;
  std::array<uint8_t, 256> keys{};  // 0x80 down, 0x01 toggled
  HWND mouseWindow = 0;             // the window the cursor was last over
  MouseTracking tracking;
  LastClick lastClick;
  Caret caret;
};

State& state();

// Lookups with the mutex held; null for unknown or destroyed windows.
ClassWindow* find(State& s, HWND window);
// The record is a class window of this process.
bool isClassWindow(HWND window);
// The queue id of the calling thread (made on first use).
uint32_t currentThread();
// The top-level window that holds `window` (itself for a top-level one).
HWND topLevelOf(State& s, HWND window);
// `window` is `root` or one of its descendants.
bool inTree(State& s, HWND root, HWND window);
// The window's client origin on the screen.
POINT clientOrigin(State& s, const ClassWindow& w);

// Answers a sent message once (later answers are ignored) and wakes its sender.
void answer(SentMessage& message, LRESULT result);
// Handles the messages other threads sent to the thread's windows; answers
// how many ran.
int processSent(uint32_t thread);
// Answers 0 to every message sent to the window that waits or runs (with the
// mutex held), before the window goes away.
void answerWindowMessages(State& s, HWND window);
// Sends a message to a class window: a direct call on its owner thread, else
// a wait while that thread handles it. 0 for a window that is gone.
LRESULT send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Posts to the owner thread's queue; false for a window that is gone.
bool post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues an injected input message for the window's thread.
void postInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Wakes the owner thread of a window (a timer or an update region changed).
void wakeOwner(HWND window);
// The clock's time in microseconds.
int64_t nowUs();
// Milliseconds of the same clock, what GetTickCount answers.
DWORD tickCount();

// The MINMAXINFO a window starts from before WM_GETMINMAXINFO: the work area
// of its monitor as the maximised size, the track limits of the system.
void defaultMinMaxInfo(HWND window, MINMAXINFO* info);
// WM_WINDOWPOSCHANGING's default: a sizable top-level window asks
// WM_GETMINMAXINFO and keeps its size within the track sizes.
void clampToTrackSize(HWND window, WINDOWPOS* pos);

// Raises the window to the top of its siblings (its band for top-level
// windows: topmost ones stay above), with the mutex held. WindowGeometry.cpp.
void bringToTop(State& s, ClassWindow& w);
// The MK_ flags of the buttons and keys held now, with the mutex held.
WPARAM mouseKeyFlags(State& s);
// A mouse message from another process reaches a window only where the
// system's cursor is: the cursor is put at its client point (lParam) over the
// window, as input would have put it, so that mouse tracking sees it there.
void cursorAtPostedMouse(HWND window, LPARAM clientPoint);
// Activates the window's top-level window (null: none): WM_NCACTIVATE and
// WM_ACTIVATE to the old and the new one (WA_CLICKACTIVE by a click).
// Answers the previously active window.
HWND activate(HWND window, bool byClick);

// Mouse hover (WindowInput.cpp): posts WM_MOUSEHOVER when the tracked hover
// of a window of the thread fell due; the deadline of that hover (-1: none),
// with the mutex held.
void postDueHover(uint32_t thread);
int64_t hoverDeadline(State& s, uint32_t thread);

// Keeps one WM_TOUCH frame's inputs until CloseTouchInputHandle (Touch.cpp).
HTOUCHINPUT storeTouchInputs(std::vector<TOUCHINPUT> frame);

// The procedure of the built-in class "tooltips_class32" (ToolTips.cpp).
LRESULT toolTipWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure of the built-in class "Edit" (EditControl.cpp).
LRESULT editWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure of the built-in class "SysDateTimePick32" (DateTimePicker.cpp).
LRESULT dateTimePickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

bool pointInRect(const RECT& r, POINT p);
bool emptyRect(const RECT& r);

}  // namespace platform::window::detail

// In-place activation: the window link every party has (IOleWindow), the
// in-place object and its windowless form, the active object, the frame and
// UI windows a container hands out, and the in-place site in its plain,
// extended and windowless forms. Slot order is the platform's.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/com/OleTypes.h"
#include "platform/com/Unknown.h"

namespace platform::com {

// IDropTarget is only passed on, so its name suffices. The active object is declared early because
// it and the UI window name each other: SetActiveObject takes the one, ResizeBorder the other.
class IDropTarget;
class IOleInPlaceActiveObject;

// The ids ending in 0x46 share their tail and differ in the first field alone, for example 0x115
// for the UI window and 0x116 for the frame, so check that field when adding or copying one.
inline constexpr IID IID_IOleWindow{0x00000114, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceObject{
    0x00000113, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceActiveObject{
    0x00000117, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceUIWindow{
    0x00000115, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceFrame{0x00000116, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceSite{0x00000119, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleInPlaceSiteEx{
    0x9C2CAD80, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
inline constexpr IID IID_IOleInPlaceSiteWindowless{
    0x922EADA0, 0x3424, 0x11CF, {0xB6, 0x70, 0x00, 0xAA, 0x00, 0x4C, 0xD6, 0xD8}};
inline constexpr IID IID_IOleInPlaceObjectWindowless{
    0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};

// OnInPlaceActivateEx flags.
inline constexpr DWORD ACTIVATE_WINDOWLESS = 1;
// IOleInPlaceSiteWindowless::GetDC flags.
inline constexpr DWORD OLEDC_NODRAW = 1;
// The GetDC flags are single bits that can be combined: background painting with an offscreen
// context is 2 | 4 = 6. Test them with a mask rather than for equality.
inline constexpr DWORD OLEDC_PAINTBKGND = 2;
inline constexpr DWORD OLEDC_OFFSCREEN = 4;
// The top bit marks a failure. The unsigned literal is cast because HRESULT is signed, and the
// result is a negative value.
inline constexpr HRESULT INPLACE_E_NOTOOLSPACE = static_cast<HRESULT>(0x800401A1u);

// Thicknesses measured inward from the edges, not coordinates as in a RECT. A tool bar 30 pixels
// high along the top is {0, 30, 0, 0}.
struct BORDERWIDTHS {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// One count per menu group. Container and object groups alternate: the container fills elements 0,
// 2 and 4, the object 1, 3 and 5.
struct OLEMENUGROUPWIDTHS {
  LONG width[6];
};

struct OLEINPLACEFRAMEINFO {
  UINT cb;
  BOOL fMDIApp;
  HWND hwndFrame;
  HACCEL haccel;
  UINT cAccelEntries;
};

// Adds table entries 3 and 4, so the interfaces derived directly from it begin their own slots at
// 5.
class IOleWindow : public IUnknown {
 public:
  virtual HRESULT GetWindow(HWND* window) = 0;
  virtual HRESULT ContextSensitiveHelp(BOOL enterMode) = 0;

 protected:
  ~IOleWindow() = default;
};

class IOleInPlaceObject : public IOleWindow {
 public:
  virtual HRESULT InPlaceDeactivate() = 0;
  virtual HRESULT UIDeactivate() = 0;
  // Position is the object's full rectangle and clip the part that may show. They are separate so
  // that a partly scrolled-out object keeps its size instead of being squeezed.
  virtual HRESULT SetObjectRects(const RECT* position, const RECT* clip) = 0;
  virtual HRESULT ReactivateAndUndo() = 0;

 protected:
  ~IOleInPlaceObject() = default;
};

// Without a window of its own the object receives messages from its site through OnWindowMessage.
// The message's LRESULT needs an out parameter because the return value tells whether the object
// handled it.
class IOleInPlaceObjectWindowless : public IOleInPlaceObject {
 public:
  virtual HRESULT OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;
  virtual HRESULT GetDropTarget(IDropTarget** target) = 0;

 protected:
  ~IOleInPlaceObjectWindowless() = default;
};

class IOleInPlaceUIWindow : public IOleWindow {
 public:
  // Border space is negotiated in order: read the available rectangle, request the widths, and set
  // them once the request is granted. A refusal is reported as INPLACE_E_NOTOOLSPACE.
  virtual HRESULT GetBorder(RECT* border) = 0;
  virtual HRESULT RequestBorderSpace(const BORDERWIDTHS* widths) = 0;
  virtual HRESULT SetBorderSpace(const BORDERWIDTHS* widths) = 0;
  virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR name) = 0;

 protected:
  ~IOleInPlaceUIWindow() = default;
};

class IOleInPlaceActiveObject : public IOleWindow {
 public:
  virtual HRESULT TranslateAccelerator(MSG* message) = 0;
  virtual HRESULT OnFrameWindowActivate(BOOL activate) = 0;
  virtual HRESULT OnDocWindowActivate(BOOL activate) = 0;
  // The last argument tells whether the window passed is the frame or a document window, which the
  // pointer's type cannot show.
  virtual HRESULT ResizeBorder(const RECT* border, IOleInPlaceUIWindow* window, BOOL frameWindow) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;

 protected:
  ~IOleInPlaceActiveObject() = default;
};

class IOleInPlaceFrame : public IOleInPlaceUIWindow {
 public:
  // The shared menu is filled here, installed by SetMenu, and stripped of the container's entries
  // by RemoveMenus before the object destroys it.
  virtual HRESULT InsertMenus(HMENU shared, OLEMENUGROUPWIDTHS* widths) = 0;
  virtual HRESULT SetMenu(HMENU shared, HOLEMENU descriptor, HWND activeObject) = 0;
  virtual HRESULT RemoveMenus(HMENU shared) = 0;
  virtual HRESULT SetStatusText(LPCOLESTR text) = 0;
  virtual HRESULT EnableModeless(BOOL enable) = 0;
  virtual HRESULT TranslateAccelerator(MSG* message, WORD id) = 0;

 protected:
  ~IOleInPlaceFrame() = default;
};

class IOleInPlaceSite : public IOleWindow {
 public:
  virtual HRESULT CanInPlaceActivate() = 0;
  virtual HRESULT OnInPlaceActivate() = 0;
  virtual HRESULT OnUIActivate() = 0;
  // Both interface pointers are counted references for the caller to Release. The document one may
  // be null, which means that the document window is the frame itself.
  virtual HRESULT GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position, RECT* clip,
                                   OLEINPLACEFRAMEINFO* frameInfo) = 0;
  virtual HRESULT Scroll(SIZEL extent) = 0;
  virtual HRESULT OnUIDeactivate(BOOL undoable) = 0;
  virtual HRESULT OnInPlaceDeactivate() = 0;
  virtual HRESULT DiscardUndoState() = 0;
  virtual HRESULT DeactivateAndUndo() = 0;
  virtual HRESULT OnPosRectChange(const RECT* position) = 0;

 protected:
  ~IOleInPlaceSite() = default;
};

// Extends the plain site without moving its slots, so a pointer to this form also serves callers
// that know only IOleInPlaceSite.
class IOleInPlaceSiteEx : public IOleInPlaceSite {
 public:
  virtual HRESULT OnInPlaceActivateEx(BOOL* noRedraw, DWORD flags) = 0;
  virtual HRESULT OnInPlaceDeactivateEx(BOOL noRedraw) = 0;
  virtual HRESULT RequestUIActivate() = 0;

 protected:
  ~IOleInPlaceSiteEx() = default;
};

class IOleInPlaceSiteWindowless : public IOleInPlaceSiteEx {
 public:
  virtual HRESULT CanWindowlessActivate() = 0;
  virtual HRESULT GetCapture() = 0;
  virtual HRESULT SetCapture(BOOL capture) = 0;
  virtual HRESULT GetFocus() = 0;
  virtual HRESULT SetFocus(BOOL focus) = 0;
  // A context obtained here must go back through ReleaseDC, since the site owns the window it
  // belongs to.
  virtual HRESULT GetDC(const RECT* rect, DWORD flags, HDC* dc) = 0;
  virtual HRESULT ReleaseDC(HDC dc) = 0;
  virtual HRESULT InvalidateRect(const RECT* rect, BOOL erase) = 0;
  virtual HRESULT InvalidateRgn(HRGN region, BOOL erase) = 0;
  virtual HRESULT ScrollRect(int dx, int dy, const RECT* scroll, const RECT* clip) = 0;
  virtual HRESULT AdjustRect(RECT* rect) = 0;
  // The return path for messages that the object received through OnWindowMessage and leaves to
  // default handling.
  virtual HRESULT OnDefWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) = 0;

 protected:
  ~IOleInPlaceSiteWindowless() = default;
};

}  // namespace platform::com

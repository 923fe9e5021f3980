// The built-in class "Edit": a single-line edit field that keeps its text
// (UTF-16), caret and selection, and answers the EM_ messages programs send
// it. It draws no glyphs: a click maps to a character by a fixed advance of
// kEditCharWidth pixels from the left margin. Changes notify the parent with
// WM_COMMAND (EN_UPDATE, then EN_CHANGE; EN_MAXTEXT when the limit cut an
// insertion), and painting asks the parent for its colours with
// WM_CTLCOLOREDIT (WM_CTLCOLORSTATIC when read-only or disabled), keeping the
// brush it answers.
#pragma once

#include <optional>
#include <string>

#include "platform/window/WindowExport.h"
#include "platform/window/WindowTypes.h"

namespace platform::window {

inline constexpr char16_t WC_EDITW[] = u"Edit";

inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_NUMBER = 0x2000;

inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_SETMARGINS = 0x00D3;
inline constexpr UINT EM_GETMARGINS = 0x00D4;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr WPARAM EC_LEFTMARGIN = 0x0001;
inline constexpr WPARAM EC_RIGHTMARGIN = 0x0002;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_MAXTEXT = 0x0501;

inline constexpr int kEditCharWidth = 8;
// What EM_LIMITTEXT 0 sets.
inline constexpr int kEditMaxLimit = 0x7FFFFFFE;

struct EditState {
  std::u16string text;
  int selStart = 0, selEnd = 0;  // selEnd is the caret
  int limit = 30000;
  char16_t passwordChar = 0;
  bool modified = false;
  int leftMargin = 0, rightMargin = 0;
  WPARAM font = 0;
  // The brush the parent answered to the last colour request (0: none, the
  // default colours), and how many requests were made.
  LRESULT colourBrush = 0;
  int colourRequests = 0;
};

// The state of an edit window; nothing for other windows.
PLATFORM_WINDOW_EXPORT std::optional<EditState> editState(HWND window);

}  // namespace platform::window

// The platform's window and GDI types under the names the toolkit uses.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/resource/Resource.h"
#include "platform/window/WindowTypes.h"

namespace UiLib {

using platform::window::DWORD;
using platform::window::HWND;
using platform::window::LPARAM;
using platform::window::LRESULT;
using platform::window::MSG;
using platform::window::POINT;
using platform::window::RECT;
using platform::window::SIZE;
using platform::window::UINT;
using platform::window::UINT_PTR;
using platform::window::WPARAM;
using HDC = platform::gdi::HDC;
using HBITMAP = platform::gdi::HBITMAP;
using HFONT = platform::gdi::HFONT;
using HPEN = platform::gdi::HPEN;
// The module that holds the program's resources (null: the program).
using HINSTANCE = platform::resource::HMODULE;

}  // namespace UiLib

// The window stand-in is one shared library, so that every module of a process
// (the media core, the Direct3D 11 renderer library, the program) sees the same
// windows. Only what is marked here leaves it; everything else is hidden.
#pragma once

#define PLATFORM_WINDOW_EXPORT __attribute__((visibility("default")))

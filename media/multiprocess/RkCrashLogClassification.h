// Classifies what a player child wrote to its standard error before it
// ended: whether it died with a call stack, and whether a frame of that stack
// names a video-acceleration or graphics-driver module. Only logged.
#pragma once

#include <string>
#include <string_view>

enum RkCrashClass : int {
  RK_CRASH_NO_CALL_STACK = 0,       // no line "CallStack:"
  RK_CRASH_CALL_STACK = 1,          // a call stack naming none of the modules below
  RK_CRASH_VIDEO_ACCELERATION = 2,  // a frame names dxva2.dll
  RK_CRASH_GRAPHICS_DRIVER = 3,     // a frame names a Direct3D runtime or a driver module, none dxva2.dll
};

// Lines end at line feeds; one carriage return before a line feed (a Windows
// child writes CR LF) is not part of the line.
int ClassifyCrashLog(std::string_view text);

// The module a stack-frame line names: in the line taken in lower case, the
// first run of non-space characters after a white space that ends in ".dll"
// and is followed by a colon ("... nvd3dum.dll: ..." gives "nvd3dum.dll"); empty
// when there is none.
std::string ExtractModuleName(std::string_view line);

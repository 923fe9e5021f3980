/*
 * Runs tables of sample text through ClassifyCrashLog and ExtractModuleName. The first table feeds
 * whole logs and expects one of the RK_CRASH_ codes; the second feeds single stack lines and
 * expects the module name in lower case, or an empty string. The rows share no state, so a new
 * case is just a new row.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/multiprocess/RkCrashLogClassification.h"

namespace {

// The marker line must be exactly "CallStack:" once at most one CR is taken off, so
// "CallStack:\r\r\n" does not count. The dxva2 rows come in both orders because video acceleration
// outranks d3d11: a scan can't stop at the first driver module.
TEST(RkCrashLogClassification, ClassifiesWhatAChildWroteBeforeItEnded) {
  struct Case {
    const char* what;
    std::string text;
    int expected;
  } cases[] = {
      {"empty", "", RK_CRASH_NO_CALL_STACK},
      {"no marker, though a module is named", "error in 0x1 dxva2.dll: f\n", RK_CRASH_NO_CALL_STACK},
      {"marker only", "CallStack:\n", RK_CRASH_CALL_STACK},
      {"marker with other text on its line", "CallStack: \n 0x1 nvd3dum.dll: f\n", RK_CRASH_NO_CALL_STACK},
      {"other modules", "CallStack:\n 0x1 kernel32.dll: f\n 0x2 ntdll.dll: g\n", RK_CRASH_CALL_STACK},
      {"driver", "CallStack:\n 0x1 nvd3dum.dll: f\n", RK_CRASH_GRAPHICS_DRIVER},
      {"driver, CR LF", "CallStack:\r\n 0x1 nvd3dum.dll: f\r\n", RK_CRASH_GRAPHICS_DRIVER},
      {"driver, no final line feed", "log\nCallStack:\n 0x1 igdumdim64.dll: f", RK_CRASH_GRAPHICS_DRIVER},
      {"capitals", "CallStack:\n 0x1 NVD3DUM.DLL: f\n", RK_CRASH_GRAPHICS_DRIVER},
      {"d3d11 then dxva2", "CallStack:\n 0x1 d3d11.dll: f\n 0x2 dxva2.dll: g\n", RK_CRASH_VIDEO_ACCELERATION},
      {"dxva2 then d3d11", "CallStack:\n 0x1 dxva2.dll: g\n 0x2 d3d11.dll: f\n", RK_CRASH_VIDEO_ACCELERATION},
      {"d3d9 among others", "CallStack:\n 0x1 app.dll: a\n 0x2 d3d9.dll: b\n 0x3 app.dll: c\n",
       RK_CRASH_GRAPHICS_DRIVER},
      {"no colon", "CallStack:\n 0x1 nvd3dum.dll f\n", RK_CRASH_CALL_STACK},
      {"no leading space", "CallStack:\nnvd3dum.dll: f\n", RK_CRASH_CALL_STACK},
      {"a tab is white space too", "CallStack:\n0x1\tatiumdag.dll: f\n", RK_CRASH_GRAPHICS_DRIVER},
      {"only one CR is stripped", "CallStack:\r\r\n 0x1 d3d9.dll: f\n", RK_CRASH_NO_CALL_STACK},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyCrashLog(c.text), c.expected) << c.what;
}

// The search goes on past words that fail: " x.dl: y z.dll:" skips "x.dl:" and gives "z.dll".
TEST(RkCrashLogClassification, FindsTheModuleAsThePatternWould) {
  struct Case {
    std::string line, module;
  } cases[] = {
      {" 0x1 nvd3dum.dll: f", "nvd3dum.dll"},
      {" 0x1 C:\\Windows\\System32\\D3D11.dll: f", "c:\\windows\\system32\\d3d11.dll"},
      {"  a.dll:b.dll: x", "a.dll:b.dll"},  // the longest run that ends in ".dll:"
      {" .dll: f", ""},                     // at least one character before ".dll"
      {" x.dll;", ""},
      {"x.dll: y", ""},
      {" x.dl: y z.dll:", "z.dll"},
      {std::string(200000, 'a') + " big.dll:", "big.dll"},  // long lines cost no recursion
  };
  // The label is cut to 40 characters to keep a failure of the 200,000-character row readable.
  for (const auto& c : cases) EXPECT_EQ(ExtractModuleName(c.line), c.module) << c.line.substr(0, 40);
}

}  // namespace

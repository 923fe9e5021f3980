// A shared library for the crash reporter's tests: code the module check can
// find patched, and a dump callback that lives outside the program.
#include <cstdint>

extern "C" {

__attribute__((noinline)) int crashreport_test_patch_target(int x) {
  int acc = x;
  for (int i = 0; i < 16; ++i) acc = acc * 31 + i;
  return acc;
}

int crashreport_test_dump_callback(void*, const char*, const char*, const char16_t*, const char16_t*, void**,
                                   uint32_t*, void*) {
  return 0;
}
}

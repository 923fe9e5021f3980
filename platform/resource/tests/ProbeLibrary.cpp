// A shared library whose only content that matters is the resource its
// CMakeLists gives it; the function keeps it a real library.
extern "C" __attribute__((visibility("default"))) int vantelResourceProbe() { return 105; }

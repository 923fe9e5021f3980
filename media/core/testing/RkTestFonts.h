// Test helper: pins fontconfig to the DejaVu fonts (media/core/testing/
// fonts.conf) for the whole test program, before any text is shaped.
#pragma once

#include <string>

// Safe to call from every test; only the first call reconfigures.
void rkPinTestFonts();

// The DejaVu Sans file the pinned configuration resolves "sans-serif" to.
std::string rkTestSansFontFile();

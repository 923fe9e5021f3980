// Process settings a toolkit test changes: the screen's DPI as the toolkit
// sees it, and string-table blocks to add to a module's resources.
#pragma once

#include <string>
#include <vector>

namespace UiLib::testing {

// Sets the GDI stand-in's screen DPI and initialises the toolkit's scaler
// from it.
void setTestDpi(int dpi);

// The bytes of one string-table block: 16 strings, each a 16-bit length
// and its UTF-16 units (missing strings are empty).
std::string stringTableBlock(const std::vector<std::u16string>& strings);

}  // namespace UiLib::testing

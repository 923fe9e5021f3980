/*
 * Restarts the process-wide scaler for a new screen DPI, and lays out string-table blocks byte by
 * byte.
 */
#include "ui/testing/TestEnvironment.h"

#include "platform/gdi/Gdi.h"
#include "ui/toolkit/core/DPI.h"

namespace UiLib::testing {

void setTestDpi(int dpi) {
  platform::gdi::setScreenDpi(dpi, dpi);
  // The screen gets its DPI first, because Init takes it from there.
  CDPI::GetInstance().ResetForTesting();
  CDPI::GetInstance().Init();
}

std::string stringTableBlock(const std::vector<std::u16string>& strings) {
  std::string bytes;
  for (size_t i = 0; i < 16; ++i) {
    const std::u16string s = i < strings.size() ? strings[i] : std::u16string();
    // Low byte first: 300 units give the length bytes 2C 01.
    bytes += static_cast<char>(s.size() & 0xFF);
    bytes += static_cast<char>(s.size() >> 8);
    for (char16_t c : s) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  }
  return bytes;
}

}  // namespace UiLib::testing

// The plain types every COM-style stand-in shares (result codes, interface
// ids, rectangles), so that the Direct3D 9 and Direct3D 11 stand-ins and the
// code between them speak of one GUID and one RECT.
#pragma once

#include <cstdint>

namespace platform::com {

using HRESULT = int32_t;

inline constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
inline constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
using IID = GUID;
using REFIID = const GUID&;

struct RECT {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

}  // namespace platform::com

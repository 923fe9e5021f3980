// Commands sent between an embedded document and its host: a group id and a
// command id, with VARIANT arguments in and out, in the platform's slot
// order.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/com/Variant.h"

namespace platform::com {

struct OLECMD {
  ULONG cmdID;
  DWORD cmdf;
};

struct OLECMDTEXT {
  DWORD cmdtextf;
  ULONG cwActual;
  ULONG cwBuf;
  char16_t rgwz[1];
};

inline constexpr IID IID_IOleCommandTarget{
    0xB722BCCB, 0x4E68, 0x101B, {0xA2, 0xBC, 0x00, 0xAA, 0x00, 0x40, 0x47, 0x70}};
inline constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = static_cast<HRESULT>(0x80040100u);
inline constexpr HRESULT OLECMDERR_E_UNKNOWNGROUP = static_cast<HRESULT>(0x80040104u);
// The document asks its host whether to show the script-error dialog.
inline constexpr DWORD OLECMDID_SHOWSCRIPTERROR = 40;

class IOleCommandTarget : public IUnknown {
 public:
  virtual HRESULT QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) = 0;
  virtual HRESULT Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) = 0;

 protected:
  ~IOleCommandTarget() = default;
};

}  // namespace platform::com

// The base interfaces of the COM-style objects that cross into clients of
// ours (accessibility tools): reference counting and interface lookup, late
// binding (answered with E_NOTIMPL by our objects), enumeration of VARIANTs
// and services. Slot order is the platform's; there is no virtual destructor
// in the table, so an object is only ever freed by its last Release.
#pragma once

#include <cstdint>

#include "platform/com/Bstr.h"
#include "platform/com/ComTypes.h"

namespace platform::com {

using ULONG = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using LCID = uint32_t;
using DISPID = int32_t;
using WORD = uint16_t;

struct VARIANT;
struct DISPPARAMS;
struct EXCEPINFO;
class ITypeInfo;

inline constexpr IID IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumVARIANT{0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IServiceProvider{0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID reserved, char16_t** names, UINT count, LCID locale, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID member, REFIID reserved, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argumentError) = 0;

 protected:
  ~IDispatch() = default;
};

class IEnumVARIANT : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** copy) = 0;

 protected:
  ~IEnumVARIANT() = default;
};

class IServiceProvider : public IUnknown {
 public:
  virtual HRESULT QueryService(REFIID service, REFIID iid, void** out) = 0;

 protected:
  ~IServiceProvider() = default;
};

}  // namespace platform::com

// Creating COM-style objects by class id: class ids read from their braced
// text, ProgIDs and class ids mapped to factories that a program or a test
// registers, and the class object a module exports through its
// DllGetClassObject. Nothing here reads a system registry: a class that was
// not registered is not there.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/Unknown.h"

namespace platform::com {

inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr uint32_t CLSCTX_ALL = 0x17;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// What a module exports under the name "DllGetClassObject".
using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const IID& iid, void** out);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case, nothing around it;
// anything else is CO_E_CLASSSTRING and leaves GUID_NULL.
HRESULT CLSIDFromString(std::u16string_view text, GUID* clsid);
// The braced upper-case text of a GUID.
std::u16string StringFromGUID(const GUID& guid);
// A registered ProgID's class id; CO_E_CLASSSTRING (and GUID_NULL) otherwise.
HRESULT CLSIDFromProgID(std::u16string_view progId, GUID* clsid);

// The process's classes. The registry takes a reference on a factory and
// gives it back when the class is unregistered or the registry cleared.
void RegisterClassFactory(const GUID& clsid, IClassFactory* factory);
void RegisterProgID(std::u16string_view progId, const GUID& clsid);
void UnregisterClass(const GUID& clsid);
void ClearClassRegistry();

// The registered factory's object for `iid`; REGDB_E_CLASSNOTREG for a class
// nobody registered. Aggregation is not offered: an outer object is refused.
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, REFIID iid, void** out);

// Asks a module's exported DllGetClassObject for the class's factory and
// that for an object; the factory is released either way. The caller loads
// the module and keeps it loaded while the object lives.
HRESULT CreateInstanceFromClassObject(DllGetClassObjectFn getClassObject, const GUID& clsid, REFIID iid, void** out);

}  // namespace platform::com

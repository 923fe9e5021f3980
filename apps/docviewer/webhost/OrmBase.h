// The web runtime's object model as the viewer sees it: every interface
// starts with three counting operations and the three of the common dispatch
// base, in that slot order; the runtime and the viewer call each other
// through these tables, so the order is the contract. Texts crossing it are
// UTF-16 (the system strings) unless a slot says narrow.
#pragma once

#include <cstdint>

namespace orm {

using HRESULT = int32_t;
inline constexpr HRESULT kOk = 0;
inline constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT kNotImplemented = static_cast<HRESULT>(0x80004001u);

struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];
};

class IOrmUnknown {
 public:
  virtual HRESULT QueryInterface(const Guid& id, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IOrmUnknown() = default;
};

class IOrmDispatch : public IOrmUnknown {
 public:
  virtual HRESULT GetDispatchInfo(void* out) = 0;
  virtual HRESULT GetDispatchNames(void* in, void* out) = 0;
  virtual HRESULT Dispatch(int32_t member, void* arguments, void* result) = 0;

 protected:
  ~IOrmDispatch() = default;
};

// The runtime's settings before it starts: switches by narrow name.
class IOrmStartupSettings : public IOrmDispatch {
 public:
  virtual HRESULT GetSwitch(const char* name, int32_t* value) = 0;  // never called by the viewer
  virtual HRESULT SetSwitch(const char* name, int32_t value) = 0;
  virtual HRESULT SetSwitchColor(const char* name, uint32_t value) = 0;

 protected:
  ~IOrmStartupSettings() = default;
};

}  // namespace orm

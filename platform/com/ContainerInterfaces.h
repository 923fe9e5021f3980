// The container an embedded object lives in: parsing display names, listing
// the objects it holds (IEnumUnknown) and keeping it running, in the
// platform's slot order; and the running lock of an object.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/com/Unknown.h"

namespace platform::com {

class IBindCtx;

inline constexpr IID IID_IParseDisplayName{
    0x0000011A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IOleContainer{0x0000011B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumUnknown{0x00000100, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// EnumObjects flags.
inline constexpr DWORD OLECONTF_EMBEDDINGS = 1;
inline constexpr DWORD OLECONTF_ONLYIFRUNNING = 0x10;

class IEnumUnknown : public IUnknown {
 public:
  virtual HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumUnknown** copy) = 0;

 protected:
  ~IEnumUnknown() = default;
};

class IParseDisplayName : public IUnknown {
 public:
  virtual HRESULT ParseDisplayName(IBindCtx* context, char16_t* name, ULONG* eaten, IMoniker** moniker) = 0;

 protected:
  ~IParseDisplayName() = default;
};

class IOleContainer : public IParseDisplayName {
 public:
  virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** objects) = 0;
  virtual HRESULT LockContainer(BOOL lock) = 0;

 protected:
  ~IOleContainer() = default;
};

// Locks or unlocks an object in its running state. Objects of this process
// have no separate running state, so this checks the object and succeeds.
inline HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses) {
  (void)lock;
  (void)lastUnlockCloses;
  return object ? S_OK : E_INVALIDARG;
}

}  // namespace platform::com

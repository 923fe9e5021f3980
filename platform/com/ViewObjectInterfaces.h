// Drawing an embedded object: IViewObject, its extent form IViewObject2
// and IViewObjectEx with hit testing, in the platform's slot order. Target
// devices and advise sinks stay opaque.
#pragma once

#include "platform/com/OleInterfaces.h"
#include "platform/com/OleTypes.h"
#include "platform/com/Unknown.h"

namespace platform::com {

// Declares a chain of three abstract interfaces, each extending the one before, so a pointer to
// the widest serves wherever a narrower one is expected. The order of the virtual declarations
// fixes the vtable slots: a method inserted or moved in a base shifts the slots of the interfaces
// derived from it. The forward-declared structs are passed by pointer, so no definition is needed
// here.
struct DVTARGETDEVICE;
struct DVEXTENTINFO;

inline constexpr IID IID_IViewObject{0x0000010D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IViewObject2{0x00000127, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IViewObjectEx{0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};

// QueryHitPoint answers.
inline constexpr DWORD HITRESULT_OUTSIDE = 0;
// Nonzero without being a hit: callers must compare with HITRESULT_HIT, not test for nonzero.
inline constexpr DWORD HITRESULT_TRANSPARENT = 1;
inline constexpr DWORD HITRESULT_CLOSE = 2;
inline constexpr DWORD HITRESULT_HIT = 3;

using ULONG_PTR = uintptr_t;
using ContinueDrawFn = BOOL (*)(ULONG_PTR argument);

class IViewObject : public IUnknown {
 public:
  // argument is the caller's own value for keepDrawing, which lets a plain function pointer reach
  // the caller's state.
  virtual HRESULT Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc, HDC drawDc,
                       const RECTL* bounds, const RECTL* windowBounds, ContinueDrawFn keepDrawing,
                       ULONG_PTR argument) = 0;
  virtual HRESULT GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc,
                              LOGPALETTE** colors) = 0;
  // The value written through freeze is the key that Unfreeze takes back.
  virtual HRESULT Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) = 0;
  virtual HRESULT Unfreeze(DWORD freeze) = 0;
  virtual HRESULT SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) = 0;
  // By COM's rules the returned sink carries a reference that the caller must release.
  virtual HRESULT GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) = 0;

 protected:
  // Protected and not virtual: delete through an interface pointer does not compile, so Release
  // stays the way to end an object's life.
  ~IViewObject() = default;
};

class IViewObject2 : public IViewObject {
 public:
  virtual HRESULT GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, SIZEL* size) = 0;

 protected:
  ~IViewObject2() = default;
};

class IViewObjectEx : public IViewObject2 {
 public:
  virtual HRESULT GetRect(DWORD aspect, RECTL* rect) = 0;
  virtual HRESULT GetViewStatus(DWORD* status) = 0;
  // The answer arrives in hitResult; the HRESULT only tells whether the question could be
  // answered.
  virtual HRESULT QueryHitPoint(DWORD aspect, const RECT* bounds, POINT location, LONG closeHint, DWORD* hitResult) = 0;
  virtual HRESULT QueryHitRect(DWORD aspect, const RECT* bounds, const RECT* location, LONG closeHint,
                               DWORD* hitResult) = 0;
  virtual HRESULT GetNaturalExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, HDC targetDc, DVEXTENTINFO* info,
                                   SIZEL* size) = 0;

 protected:
  ~IViewObjectEx() = default;
};

}  // namespace platform::com

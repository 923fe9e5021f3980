// The container's list of embedded objects: the one object an ActiveX host
// holds, handed out once.
#pragma once

#include "platform/com/ContainerInterfaces.h"

namespace UiLib {

class CActiveXEnum final : public platform::com::IEnumUnknown {
 public:
  // Takes a reference on the object (which may be null: an empty list).
  explicit CActiveXEnum(platform::com::IUnknown* object);

  platform::com::HRESULT QueryInterface(platform::com::REFIID iid, void** out) override;
  platform::com::ULONG AddRef() override;
  platform::com::ULONG Release() override;

  platform::com::HRESULT Next(platform::com::ULONG count, platform::com::IUnknown** items,
                              platform::com::ULONG* fetched) override;
  platform::com::HRESULT Skip(platform::com::ULONG count) override;
  platform::com::HRESULT Reset() override;
  platform::com::HRESULT Clone(platform::com::IEnumUnknown** copy) override;

 private:
  ~CActiveXEnum();

  platform::com::ULONG refs_ = 1;
  platform::com::ULONG position_ = 0;
  platform::com::IUnknown* object_;
};

}  // namespace UiLib

// The kit's control register: "kyLabel", "ColumnLayout" and "SecondaryButton"
// for every window's markup while it lives (the builder asks it for the
// class names it does not know itself; names compare exactly).
#pragma once

#include <map>
#include <memory>

#include "ui/toolkit/builder/BuilderInterfaces.h"
#include "ui/toolkit/core/UIString.h"

namespace UiLib {

class BaseControlFactory {
 public:
  virtual ~BaseControlFactory() = default;
  virtual CControlUI* Create() = 0;
};

template <class T>
class ControlFactory : public BaseControlFactory {
 public:
  CControlUI* Create() override { return new T; }
};

}  // namespace UiLib

namespace Plenko {

class KitControlRegister : public UiLib::ControlRegister {
 public:
  KitControlRegister();
  UiLib::CControlUI* CreateControl(const char16_t* className) override;

 private:
  std::map<std::u16string, std::shared_ptr<UiLib::BaseControlFactory>> factories_;
};

}  // namespace Plenko

// What a theme style applies itself to: one (name, value) attribute pair at a
// time. Controls are style targets; the theme knows them by this interface
// alone, so it sits below them.
#pragma once

namespace UiLib {

class IStyleTarget {
 public:
  virtual void ApplyStyleAttribute(const char16_t* name, const char16_t* value) = 0;

 protected:
  ~IStyleTarget() = default;
};

}  // namespace UiLib

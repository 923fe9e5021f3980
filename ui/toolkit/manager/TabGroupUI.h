// What the tab walk of the window manager asks of a container whose arrow
// keys move the focus among its items ("groupchild"): the focus goes to its
// first tab-stop item instead of the container. Containers answer it for
// GetInterface(kTabGroupInterface); the manager knows no container class.
#pragma once

namespace UiLib {

class CControlUI;

inline constexpr char16_t kTabGroupInterface[] = u"TabGroup";

class ITabGroupUI {
 public:
  virtual bool IsGroupChild() const = 0;
  virtual int GetFirstTabStopIndex() = 0;
  virtual CControlUI* GetItemAt(int index) const = 0;

 protected:
  ~ITabGroupUI() = default;
};

}  // namespace UiLib

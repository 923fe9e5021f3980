// What the web host needs of the document window: its native window and
// client area, showing the web view, the full-screen and open-with actions
// that page commands ask for, and holding the host object.
#pragma once

#include <cstdint>

#include "apps/docviewer/office_view/LaunchConfig.h"
#include "apps/docviewer/webhost/OrmInterfaces.h"

namespace docviewer {

class ShellWindowDelegateView;

class DocumentWindow {
 public:
  virtual ~DocumentWindow() = default;
  virtual void CreateFromConfig(const LaunchConfig& config) = 0;
  virtual int32_t NativeWindow() = 0;
  virtual orm::Rect ClientRect() = 0;
  // The window keeps the host while it lives and lets it go when it goes.
  virtual void SetWebViewHost(ShellWindowDelegateView* host) = 0;
  // Front, the web view placed in the browser area, shown, focused.
  virtual void ShowDocumentWindow(int32_t webViewWindow) = 0;
  virtual void SetFullScreenState(int code) = 0;
  virtual void ExitFullScreen() = 0;
  virtual void OpenWithOtherAppTask() = 0;
};

}  // namespace docviewer

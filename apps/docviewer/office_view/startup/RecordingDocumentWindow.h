// A stand-in for the document window until the real one exists: a native
// window of the configured size on which the web view is made, recording
// each action the web host asks of it as a log line (tag "PagrinWnd"), and
// telling the program when it is closed (WM_CLOSE from any process), so the
// main loop can end.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "apps/docviewer/webhost/DocumentWindow.h"

namespace docviewer {

class RecordingDocumentWindow final : public DocumentWindow {
 public:
  // `onClosed` runs on the window's message thread once a close arrives.
  explicit RecordingDocumentWindow(std::function<void()> onClosed);
  ~RecordingDocumentWindow() override;

  // Destroys the native window (it stays known to the host until then).
  void Destroy();

  void CreateFromConfig(const LaunchConfig& config) override;
  int32_t NativeWindow() override { return window_; }
  orm::Rect ClientRect() override;
  void SetWebViewHost(ShellWindowDelegateView* host) override;
  void ShowDocumentWindow(int32_t webViewWindow) override;
  void SetFullScreenState(int code) override;
  void ExitFullScreen() override;
  void OpenWithOtherAppTask() override;

 private:
  std::function<void()> onClosed_;
  std::atomic<bool> closed_{false};
  int32_t window_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  ShellWindowDelegateView* host_ = nullptr;
};

}  // namespace docviewer

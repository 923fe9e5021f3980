// The document window as the rest of the program sees it: the web host, the
// exports and the pipe client call in from their own threads; every change
// of the window is posted to the UI thread and finds the window there (or
// nothing, once it is gone). Only creation runs on the caller's thread, which
// is the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "apps/docviewer/exports/ViewerWindowAccess.h"
#include "apps/docviewer/webhost/DocumentWindow.h"

namespace docviewer {

class DocumentWindowHost final : public DocumentWindow, public ViewerWindowAccess {
 public:
  struct Options {
    bool batchMode = false;
    // The window went (its geometry written): on the UI thread.
    std::function<void()> gone{};
  };

  explicit DocumentWindowHost(Options options);
  // Lets the web host go; the window itself goes by its own close.
  ~DocumentWindowHost() override;

  // DocumentWindow.
  void CreateFromConfig(const LaunchConfig& config) override;
  int32_t NativeWindow() override { return window_.load(); }
  orm::Rect ClientRect() override;
  void SetWebViewHost(ShellWindowDelegateView* host) override;
  void ShowDocumentWindow(int32_t webViewWindow) override;
  void SetFullScreenState(int code) override;
  void ExitFullScreen() override;
  void OpenWithOtherAppTask() override;

  // ViewerWindowAccess.
  uint32_t Version() override { return version_.load(); }
  void SetSrcFileType(int state) override;

  // The messenger's "show the window" (from the JS thread).
  void BringToFront();
  // Closes the window as the messenger's close does (no notice; its
  // geometry is written); answers false, on the UI thread, when there is no
  // window left to close.
  static bool CloseAsMessenger();

 private:
  static void onUiThread(std::function<void()> task);

  Options options_;
  std::atomic<int32_t> window_{0};
  std::atomic<uint32_t> version_{0};
  std::mutex hostLock_;
  ShellWindowDelegateView* host_ = nullptr;
};

}  // namespace docviewer

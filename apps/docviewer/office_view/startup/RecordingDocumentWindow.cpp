/*
 * Implements the document window's calls over one plain platform window and writes them to the
 * log. CreateFromConfig picks the size, makes the window and installs a handler that reports the
 * first close message through onClosed_. The show, full-screen and open-with calls change nothing
 * and only leave a log line.
 */
#include "apps/docviewer/office_view/startup/RecordingDocumentWindow.h"

#include <utility>

#include "apps/docviewer/log/ViewerLog.h"
#include "apps/docviewer/webhost/ShellWindowDelegateView.h"
#include "platform/window/Window.h"
#include "platform/window/WindowMessages.h"

namespace docviewer {
namespace {

constexpr char kTag[] = "PagrinWnd";
constexpr uint32_t kCloseMessage = 0x0010;  // WM_CLOSE
constexpr int32_t kDefaultWidth = 1024;
constexpr int32_t kDefaultHeight = 768;

}  // namespace

RecordingDocumentWindow::RecordingDocumentWindow(std::function<void()> onClosed) : onClosed_(std::move(onClosed)) {}

RecordingDocumentWindow::~RecordingDocumentWindow() {
  // The window's handler holds `this`, so the window is destroyed while the members it uses still
  // exist.
  Destroy();
  if (host_ != nullptr) host_->Release();
}

void RecordingDocumentWindow::Destroy() {
  // Makes a second call harmless, such as the destructor's after an explicit Destroy.
  if (window_ == 0) return;
  platform::window::destroyWindow(static_cast<platform::window::WindowId>(window_));
  WriteLog(kLogInfo, kTag, "destroyed");
  window_ = 0;
}

void RecordingDocumentWindow::CreateFromConfig(const LaunchConfig& config) {
  if (window_ != 0) return;
  // Each side falls back alone: with the flag set, width 800 and height 0 give 800 x 768. Without
  // the flag both defaults apply, whatever sizes are configured.
  width_ = config.pagrinWndInfoIsInit && config.pagrinWndW > 0 ? config.pagrinWndW : kDefaultWidth;
  height_ = config.pagrinWndInfoIsInit && config.pagrinWndH > 0 ? config.pagrinWndH : kDefaultHeight;
  try {
    window_ = static_cast<int32_t>(platform::window::createWindow(width_, height_, "PagrinWnd", "VantelPagrin"));
  } catch (const std::exception& error) {
    // window_ stays 0 after a failure, so a later call may try again.
    WriteLog(kLogError, kTag, "no window: %s", LogArg::fromString(error.what()));
    return;
  }
  platform::window::setWindowProc(static_cast<platform::window::WindowId>(window_),
                                  [this](platform::window::WindowId, const platform::window::WindowMessage& message) {
                                    // The exchange lets only the first close message through. The
                                    // handler does not destroy the window; that is left to
                                    // Destroy.
                                    if (message.message == kCloseMessage && !closed_.exchange(true)) {
                                      WriteLog(kLogInfo, kTag, "close");
                                      if (onClosed_) onClosed_();
                                    }
                                    return int64_t{0};
                                  });
  WriteLog(kLogInfo, kTag, "CreateFromConfig %d x %d", LogArg::fromInt32(width_), LogArg::fromInt32(height_));
}

// Gives the size chosen at creation without asking the platform window.
orm::Rect RecordingDocumentWindow::ClientRect() { return orm::Rect{0, 0, width_, height_}; }

void RecordingDocumentWindow::SetWebViewHost(ShellWindowDelegateView* host) {
  // Taken before the release, so the same host can be set again. No lock guards the swap here, so
  // calls must not overlap.
  if (host != nullptr) host->AddRef();
  if (host_ != nullptr) host_->Release();
  host_ = host;
}

void RecordingDocumentWindow::ShowDocumentWindow(int32_t webViewWindow) {
  WriteLog(kLogInfo, kTag, "ShowDocumentWindow %d", LogArg::fromInt32(webViewWindow));
}

void RecordingDocumentWindow::SetFullScreenState(int code) {
  WriteLog(kLogInfo, kTag, "SetFullScreenState %d", LogArg::fromInt32(code));
}

void RecordingDocumentWindow::ExitFullScreen() { WriteLog(kLogInfo, kTag, "ExitFullScreen"); }

void RecordingDocumentWindow::OpenWithOtherAppTask() { WriteLog(kLogInfo, kTag, "OpenWithOtherAppTask"); }

}  // namespace docviewer

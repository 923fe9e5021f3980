// A reusable piece of a window: names a markup file, builds its content from
// it on demand and hears the notifications of the controls inside it. Owned
// by its fragment container once added.
#pragma once

#include <memory>
#include <utility>

#include "ui/toolkit/builder/MarkupBuildContext.h"
#include "ui/toolkit/core/UIString.h"
#include "ui/toolkit/manager/NotifyUI.h"

namespace UiLib {

class CControlUI;
class CFragmentContainerUI;
class CWindowManagerUI;

class WindowFragment : public INotifyUI {
 public:
  WindowFragment() = default;
  WindowFragment(const WindowFragment&) = delete;
  WindowFragment& operator=(const WindowFragment&) = delete;

  void Notify(TNotifyRecordUI& notification) override;
  virtual ~WindowFragment();
  // Only "name" is understood.
  virtual void SetAttribute(const char16_t* name, const char16_t* value);
  virtual CUIString GetSkinFile();
  // After the content is shown.
  virtual void OnContentCreated();

  // Builds the skin file's root control (null without a file or when the
  // build fails) and remembers it as the content.
  CControlUI* CreateContent(CWindowManagerUI* manager);
  // Where the fragment was written, set by the builder that made it: its
  // content is built one level further in, within that build's budget, and
  // not at all when its file is already being built on the way here.
  // Without it the content is a build of its own.
  void SetBuildContext(std::shared_ptr<const MarkupBuildContext> context) { context_ = std::move(context); }
  void SetContainer(CFragmentContainerUI* container) { container_ = container; }
  CFragmentContainerUI* GetContainer() const { return container_; }
  CControlUI* GetContent() const { return content_; }
  const CUIString& GetName() const { return name_; }

 private:
  CFragmentContainerUI* container_ = nullptr;
  CControlUI* content_ = nullptr;  // owned by the container's items once shown
  CUIString name_;
  std::shared_ptr<const MarkupBuildContext> context_;
};

}  // namespace UiLib
